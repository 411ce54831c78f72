#pragma once

#include "views/components.h"

#include <QDialog>
#include <QList>
#include <QMap>
#include <QPointer>
#include <QString>

#include <functional>

class DialogTitleBar;
class QFrame;
class QLabel;
class QVBoxLayout;

// The frameless rounded card the program's dialogs share: a translucent window holding one
// card with the draggable title bar, a divider and a column for the dialog's own content.
// Texts are registered with their string keys and re-set on every language change; styles are
// registered as functions of the palette and re-run on every theme change.
class CardDialog : public QDialog {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(CardDialog)

public:
    using Colors = QMap<QString, QString>;
    using TextSetter = std::function<void(const QString&)>;
    using StyleFunction = std::function<void(const Colors&)>;

    DialogTitleBar* title_bar() const { return m_title_bar; }
    QFrame* card() const { return m_card; }

    // Also gives the focus back to the control focused when the dialog opened.
    void done(int result) override;

protected:
    // `card_name` is the card frame's object name, the selector of its style.
    CardDialog(const QString& card_name, int width, QWidget* parent);

    void showEvent(QShowEvent* event) override;

    // A title that follows the language, in the window title and the title bar.
    void set_title_key(const char* key);
    // A title that is user data and stays as it is.
    void set_fixed_title(const QString& title);

    // The card's column below the divider; margins 0, 0, 0, 24, no spacing.
    QVBoxLayout* card_layout() const { return m_card_layout; }
    // Appends the usual content column (margins 24, 20, 24, 0; spacing 8) to the card.
    QVBoxLayout* add_content_column();

    // Sets the translated text now and after every language change, while `owner` lives.
    void translate(QObject* owner, const char* key, TextSetter setter);
    // Runs `action` now and after every language change, for texts chosen by state.
    void retranslated(QObject* owner, std::function<void()> action);
    template <class Widget, class Base>
    void translate(Widget* widget, const char* key, void (Base::*setter)(const QString&)) {
        translate(widget, key, [widget, setter](const QString& text) { (widget->*setter)(text); });
    }
    // Applies the style now and after every theme change, while `owner` lives.
    void themed(QObject* owner, StyleFunction style);

    // Building blocks in the shared look, registered for translation and restyling.
    QFrame* make_divider();
    QLabel* make_field_label(const char* key, int pixel_size);
    QLabel* make_heading(const char* key, int pixel_size);
    // Hidden at start; the caller chooses the text.
    ErrorLine* make_error_line();

private:
    struct Translation {
        QPointer<QObject> owner;
        std::function<void()> action;
    };
    struct Style {
        QPointer<QObject> owner;
        StyleFunction style;
    };

    QLabel* make_label(const char* key, int pixel_size, const char* color_role);
    void retranslate_ui();
    void restyle(bool is_dark);

    QFrame* m_card;
    DialogTitleBar* m_title_bar;
    QVBoxLayout* m_card_layout;
    const char* m_title_key = nullptr;
    // Focused when the dialog opened; it gets the focus back when the dialog closes.
    QPointer<QWidget> m_return_focus;
    QList<Translation> m_translations;
    QList<Style> m_styles;
};
