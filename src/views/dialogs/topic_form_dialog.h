#pragma once

#include "views/components.h"
#include "views/dialogs/card_dialog.h"

#include <QAbstractButton>
#include <QList>
#include <QString>

class Md3FilledButton;
class Md3TextButton;
class QComboBox;
class QHBoxLayout;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QScrollArea;

// One colour preset: a filled circle; the chosen one wears a white border and a ring in its own
// colour.
class ColorSwatch final : public QAbstractButton {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ColorSwatch)

public:
    static constexpr int SIZE = 32;

    ColorSwatch(const QString& color, QWidget* parent = nullptr);

    QString color() const { return m_color; }
    bool is_selected() const { return m_selected; }
    void set_selected(bool selected);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_color;
    bool m_selected = false;
};

// What the add and edit topic dialogs share: name, description, colour swatches, the category
// picker with its suggestion chips, the error line, Cancel and the submit button. The dialog
// reports its input by a signal and stays open until the receiver's save succeeded: a receiver
// that fails calls show_save_error before returning.
class TopicFormDialog : public CardDialog {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TopicFormDialog)

public:
    static constexpr int DIALOG_WIDTH = 520;

    struct Preset {
        const char* name_key;
        const char* color;
    };
    // In display order; the first is a new topic's colour.
    static const QList<Preset> COLOR_PRESETS;

    QLineEdit* name_field() const { return m_name; }
    QPlainTextEdit* description_field() const { return m_description; }
    QList<ColorSwatch*> swatches() const { return m_swatches; }
    QComboBox* category_picker() const { return m_category; }
    QScrollArea* suggestion_strip() const { return m_suggestion_scroll; }
    QList<QPushButton*> suggestion_chips() const;
    QLabel* error_line() const { return m_error; }
    Md3TextButton* cancel_button() const { return m_cancel; }
    Md3FilledButton* submit_button() const { return m_submit; }
    QString selected_color() const { return m_color; }
    bool name_in_error() const { return m_name_error; }

    // Keeps the dialog open and shows the translated `key` in the error line.
    void show_save_error(const char* key);

protected:
    TopicFormDialog(const QString& card_name, const char* title_key, const char* submit_key,
                    QWidget* parent);

    // Builds the fields with the given colour and category chosen; `extra_row`, when given, sits
    // between the suggestion strip and the buttons (the AI switch of the add dialog).
    void build(const QString& color, const std::optional<QString>& category,
               QLayout* extra_row = nullptr);

    // The slug to report: the picker's, or an empty text for no category.
    virtual QString chosen_category() const;
    // Whether the user changed the picker since the dialog was built.
    bool category_changed() const { return m_category_changed; }

    // Emits the dialog's signal with the trimmed name and description.
    virtual void emit_submitted(const QString& name, const QString& description) = 0;

    // Validates and emits; accepts unless the receiver reported a failed save.
    void submit();

private:
    void choose_color(const QString& color);
    void on_name_changed(const QString& text);
    void on_category_changed();
    void set_name_error(bool error);
    void style_name(const Colors& c);

    const char* m_submit_key;
    const char* m_error_key = nullptr;
    bool m_name_error = false;
    bool m_save_failed = false;
    bool m_category_changed = false;
    QString m_color;
    QLineEdit* m_name = nullptr;
    QPlainTextEdit* m_description = nullptr;
    QList<ColorSwatch*> m_swatches;
    QComboBox* m_category = nullptr;
    QScrollArea* m_suggestion_scroll = nullptr;
    QWidget* m_suggestion_box = nullptr;
    QHBoxLayout* m_suggestion_row = nullptr;
    ErrorLine* m_error = nullptr;
    Md3TextButton* m_cancel = nullptr;
    Md3FilledButton* m_submit = nullptr;
};
