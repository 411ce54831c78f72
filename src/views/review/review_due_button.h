#pragma once

#include <QPushButton>

// "Due for review (N)": shown only while reviews are due; a click (or Space) asks for the
// review session through `clicked`.
class ReviewDueButton final : public QPushButton {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ReviewDueButton)

public:
    explicit ReviewDueButton(QWidget* parent = nullptr);

    int count() const { return m_count; }
    // Hidden at 0 (or less).
    void set_count(int count);

private:
    void retranslate_ui();
    void restyle();

    int m_count = 0;
};
