/*
 * Builds the form for an item's title, notes and minutes and runs its submit cycle. The
 * constructor just sets the title and keeps the submit key, so build() has to run before the
 * fields are used. A press of the submit button goes through submit(), which hands the trimmed
 * texts to emit_submitted(). A receiver that could not save calls show_save_error() during that
 * call, and m_save_failed then keeps the dialog open. m_error_key remembers which message the
 * error line holds, so that a language change can translate it again.
 */
#include "views/dialogs/item_form_dialog.h"

#include "services/locale_service.h"
#include "strings.h"
#include "views/dialogs/stepper_names.h"
#include "views/animated_controls.h"
#include "views/components.h"
#include "views/theme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QVBoxLayout>

namespace {

constexpr int TITLE_FIELD_HEIGHT = 44;
constexpr int NOTES_FIELD_HEIGHT = 120;

// The border keeps its 1.5px width in each state and is merely transparent when idle, so focus or
// an error does not shift the text. With `error` set, both rules take the error color, so focusing
// the field does not hide the error. The selector fills %1 in both rules.
QString field_style(const QString& selector, const CardDialog::Colors& c, bool error) {
    const QString border = error ? c["error"] : QStringLiteral("transparent");
    const QString focus_border = error ? c["error"] : c["primary"];
    return QStringLiteral("%1 { border: 1.5px solid %2; border-radius: %3; padding: 12px 14px;"
                          " background: %4; color: %5; }"
                          "%1:focus { border: 1.5px solid %6; }")
        .arg(selector, border, QString::fromLatin1(theme::SHAPE_MEDIUM),
             c["surface_container_highest"], c["on_surface"], focus_border);
}

} // namespace

ItemFormDialog::ItemFormDialog(const QString& card_name, const char* title_key,
                               const char* submit_key, QWidget* parent)
    : CardDialog(card_name, DIALOG_WIDTH, parent), m_submit_key(submit_key) {
    set_title_key(title_key);
}

// A null `order_stepper` selects the layout with the minutes stepper alone.
void ItemFormDialog::build(AppleStepper* order_stepper) {
    QVBoxLayout* content = add_content_column();
    // Each label names its field for assistive technology.
    QLabel* title_label =
        make_field_label(strings::DIALOG_ITEM_TITLE_FIELD_LABEL, theme::TS_LABEL_MEDIUM);
    content->addWidget(title_label);
    m_title = new QLineEdit(this);
    title_label->setBuddy(m_title);
    m_title->setObjectName(QStringLiteral("ItemTitleField"));
    m_title->setFixedHeight(TITLE_FIELD_HEIGHT);
    content->addWidget(m_title);
    m_error = make_error_line();
    content->addWidget(m_error);
    content->addSpacing(4);
    QLabel* notes_label =
        make_field_label(strings::DIALOG_ITEM_NOTES_LABEL, theme::TS_LABEL_MEDIUM);
    content->addWidget(notes_label);
    m_notes = new QPlainTextEdit(this);
    // Tab leaves the field, as in every other field of the form, instead of typing a tab.
    m_notes->setTabChangesFocus(true);
    notes_label->setBuddy(m_notes);
    m_notes->setObjectName(QStringLiteral("ItemNotesField"));
    m_notes->setFixedHeight(NOTES_FIELD_HEIGHT);
    content->addWidget(m_notes);
    content->addSpacing(4);

    m_minutes = new AppleStepper(this);
    m_minutes->setRange(MIN_MINUTES, MAX_MINUTES);
    m_minutes->setValue(DEFAULT_MINUTES);
    translate(m_minutes, strings::DIALOG_ADD_ITEM_TIME_SUFFIX, &AppleStepper::setSuffix);
    QLabel* minutes_label =
        make_field_label(strings::DIALOG_ITEM_TIME_LABEL, theme::TS_LABEL_MEDIUM);
    minutes_label->setBuddy(m_minutes);
    translate(m_minutes, strings::DIALOG_ITEM_TIME_LABEL,
              [this](const QString& text) { name_stepper_buttons(m_minutes, text); });
    if (order_stepper) {
        auto* row = new QHBoxLayout;
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(24);
        // Used once per stepper, so both get the same label above them, the same spacing and the
        // buddy link.
        const auto column = [row](QLabel* label, AppleStepper* stepper) {
            label->setBuddy(stepper);
            auto* stack = new QVBoxLayout;
            stack->setSpacing(6);
            stack->addWidget(label);
            stack->addWidget(stepper);
            row->addLayout(stack);
        };
        column(minutes_label, m_minutes);
        column(make_field_label(strings::DIALOG_ADD_ITEM_ORDER_LABEL, theme::TS_LABEL_MEDIUM),
               order_stepper);
        translate(
            order_stepper, strings::DIALOG_ADD_ITEM_ORDER_LABEL,
            [order_stepper](const QString& text) { name_stepper_buttons(order_stepper, text); });
        // The stretch takes the spare width, so the two steppers stay together at the start of the
        // row.
        row->addStretch();
        content->addLayout(row);
    } else {
        content->addWidget(minutes_label);
        content->addWidget(m_minutes);
    }

    content->addSpacing(16);
    content->addWidget(make_divider());
    content->addSpacing(16);
    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(8);
    buttons->addStretch();
    m_cancel = new Md3TextButton(QString(), this);
    translate(m_cancel, strings::DIALOG_BTN_CANCEL, &QPushButton::setText);
    buttons->addWidget(m_cancel);
    m_submit = new Md3FilledButton(QString(), this);
    m_submit->setDefault(true);
    translate(m_submit, m_submit_key, &QPushButton::setText);
    buttons->addWidget(m_submit);
    content->addLayout(buttons);

    translate(m_notes, strings::DIALOG_ADD_ITEM_BODY_PLACEHOLDER,
              &QPlainTextEdit::setPlaceholderText);
    // A null m_error_key stands for the missing title, the one message that submit() shows itself.
    // Just the text is replaced here; showing and hiding the line is left to the other methods.
    retranslated(m_error, [this] {
        m_error->setText(
            locale_service::tr(m_error_key ? m_error_key : strings::VALIDATION_TITLE_REQUIRED));
    });
    // m_title_error is read when the callback runs, so a theme change keeps the error border of a
    // title in error.
    themed(m_title, [this](const Colors& c) {
        m_title->setStyleSheet(field_style(QStringLiteral("QLineEdit"), c, m_title_error));
    });
    themed(m_notes, [this](const Colors& c) {
        m_notes->setStyleSheet(field_style(QStringLiteral("QPlainTextEdit"), c, false));
    });

    connect(m_title, &QLineEdit::textChanged, this, &ItemFormDialog::on_title_changed);
    // Return moves on to the notes, then reaches the dialog, which presses the default button
    // when it is enabled.
    connect(m_title, &QLineEdit::returnPressed, m_notes, [this] { m_notes->setFocus(); });
    connect(m_cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(m_submit, &QPushButton::clicked, this, &ItemFormDialog::submit);
    // The title starts empty and textChanged reports changes alone, so the first state is set by
    // hand. A title filled in later, by typing or through title_field(), enables the button in
    // on_title_changed().
    m_submit->setEnabled(false);
}

// Has to be called before emit_submitted() returns, because submit() reads m_save_failed right
// after it. The pointer `key` is kept for later translation, so the text it points to must live as
// long as the dialog.
void ItemFormDialog::show_save_error(const char* key) {
    m_save_failed = true;
    m_error_key = key;
    m_error->show_message(locale_service::tr(key));
}

// A title of spaces counts as blank: it disables the button and leaves a shown error in place. The
// first text with a visible character clears the red border and hides the line, even when the line
// holds a save error.
void ItemFormDialog::on_title_changed(const QString& text) {
    const bool blank = text.trimmed().isEmpty();
    if (!blank) {
        set_title_error(false);
        m_error->hide();
    }
    m_submit->setEnabled(!blank);
}

// Checks the title again although a blank one disables the button, so emit_submitted() is not
// given an empty title.
void ItemFormDialog::submit() {
    const QString title = m_title->text().trimmed();
    if (title.isEmpty()) {
        set_title_error(true);
        // Back to null, or a language change would bring up the key of an earlier failed save in
        // place of this message.
        m_error_key = nullptr;
        m_error->show_message(locale_service::tr(strings::VALIDATION_TITLE_REQUIRED));
        m_title->setFocus();
        return;
    }
    m_error->hide();
    // Cleared before the emit, since show_save_error() sets it during the call. Left over from a
    // failed first try, it would keep the dialog open after a second try that succeeded.
    m_save_failed = false;
    emit_submitted(title, m_notes->toPlainText().trimmed());
    if (!m_save_failed)
        accept();
}

// on_title_changed() calls this for each nonblank edit, so the early return spares setting the
// style sheet again on each keystroke.
void ItemFormDialog::set_title_error(bool error) {
    if (error == m_title_error)
        return;
    m_title_error = error;
    m_title->setStyleSheet(field_style(QStringLiteral("QLineEdit"), theme::colors(), error));
}
