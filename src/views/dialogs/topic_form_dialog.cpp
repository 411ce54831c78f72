/*
 * Holds the form for a topic's name, description, colour and category. The constructor sets only
 * the title; build makes the fields and must run before any other method touches them. A change of
 * category rebuilds the suggestion chips, a click on a chip fills the name, and the name switches
 * the submit button on or off. On submit the trimmed values go out through emit_submitted, and the
 * dialog closes unless show_save_error was called during that call.
 */
#include "views/dialogs/topic_form_dialog.h"

#include "services/categories.h"
#include "services/locale_service.h"
#include "strings.h"
#include "views/components.h"
#include "views/theme.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace {

constexpr int NAME_FIELD_HEIGHT = 44;
constexpr int DESCRIPTION_FIELD_HEIGHT = 88;
constexpr int CATEGORY_PICKER_HEIGHT = 40;
constexpr int SUGGESTION_STRIP_HEIGHT = 40;
constexpr int SWATCH_SPACING = 10;
constexpr int CHIP_SPACING = 6;
// Both widths are used as insets from the swatch's edge: the ring takes the outer 3 px and the
// white border the next 2 px.
constexpr qreal SWATCH_RING = 3.0;
constexpr qreal SWATCH_BORDER = 2.0;

} // namespace

// choose_color compares these colours as text, case included: "#1a73e8" would not mark the blue
// swatch.
const QList<TopicFormDialog::Preset> TopicFormDialog::COLOR_PRESETS = {
    {strings::COLOR_NAME_BLUE, "#1A73E8"},   {strings::COLOR_NAME_RED, "#EA4335"},
    {strings::COLOR_NAME_GREEN, "#34A853"},  {strings::COLOR_NAME_YELLOW, "#FBBC04"},
    {strings::COLOR_NAME_ORANGE, "#FF6D00"}, {strings::COLOR_NAME_PURPLE, "#9C27B0"},
};

ColorSwatch::ColorSwatch(const QString& color, QWidget* parent)
    : QAbstractButton(parent), m_color(color) {
    // A fixed square, so that the ellipses drawn in it are circles.
    setFixedSize(SIZE, SIZE);
    setCursor(Qt::PointingHandCursor);
}

// choose_color calls this on every swatch, so the early return limits the repaint to those whose
// state changes.
void ColorSwatch::set_selected(bool selected) {
    if (selected == m_selected)
        return;
    m_selected = selected;
    update();
}

void ColorSwatch::paintEvent(QPaintEvent* /*event*/) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    const QColor color = theme::to_color(m_color);
    const QRectF whole = QRectF(rect());
    if (!m_selected) {
        // The transparent border of an unchosen swatch leaves the colour inside it.
        painter.setBrush(color);
        painter.drawEllipse(whole.adjusted(SWATCH_RING, SWATCH_RING, -SWATCH_RING, -SWATCH_RING));
        return;
    }
    // Ring in the swatch's colour, then the white border, then the colour itself.
    painter.setBrush(color);
    painter.drawEllipse(whole);
    painter.setBrush(Qt::white);
    painter.drawEllipse(whole.adjusted(SWATCH_RING, SWATCH_RING, -SWATCH_RING, -SWATCH_RING));
    // 3 + 2 = 5 px from the edge, so the chosen swatch has a smaller centre than the 3 px inset of
    // an unchosen one.
    const qreal inner = SWATCH_RING + SWATCH_BORDER;
    painter.setBrush(color);
    painter.drawEllipse(whole.adjusted(inner, inner, -inner, -inner));
}

// The submit button does not exist yet, so its text key is kept until build.
TopicFormDialog::TopicFormDialog(const QString& card_name, const char* title_key,
                                 const char* submit_key, QWidget* parent)
    : CardDialog(card_name, DIALOG_WIDTH, parent), m_submit_key(submit_key) {
    set_title_key(title_key);
}

// Creates every field and sets the starting state, so it is meant to run once per dialog. An
// absent `category` selects the "no category" row. `extra_row` may be null; otherwise it goes
// between the suggestions and the divider, and the form's layout takes ownership of it.
void TopicFormDialog::build(const QString& color, const std::optional<QString>& category,
                            QLayout* extra_row) {
    QVBoxLayout* content = add_content_column();
    // Each label names its field for assistive technology.
    QLabel* name_label =
        make_field_label(strings::DIALOG_ADD_TOPIC_NAME_LABEL, theme::TS_LABEL_MEDIUM);
    content->addWidget(name_label);
    m_name = new QLineEdit(this);
    name_label->setBuddy(m_name);
    m_name->setObjectName(QStringLiteral("TopicNameField"));
    m_name->setFixedHeight(NAME_FIELD_HEIGHT);
    content->addWidget(m_name);
    m_error = make_error_line();
    content->addWidget(m_error);
    content->addSpacing(4);

    QLabel* description_label =
        make_field_label(strings::DIALOG_ADD_TOPIC_DESC_LABEL, theme::TS_LABEL_MEDIUM);
    content->addWidget(description_label);
    m_description = new QPlainTextEdit(this);
    // Tab leaves the field, as in every other field of the form, instead of typing a tab.
    m_description->setTabChangesFocus(true);
    description_label->setBuddy(m_description);
    m_description->setObjectName(QStringLiteral("TopicDescriptionField"));
    m_description->setFixedHeight(DESCRIPTION_FIELD_HEIGHT);
    translate(m_description, strings::DIALOG_ADD_TOPIC_DESC_HINT,
              &QPlainTextEdit::setPlaceholderText);
    content->addWidget(m_description);
    content->addSpacing(4);

    content->addWidget(
        make_field_label(strings::DIALOG_ADD_TOPIC_COLOR_LABEL, theme::TS_LABEL_MEDIUM));
    auto* swatch_row = new QHBoxLayout;
    swatch_row->setContentsMargins(0, 0, 0, 0);
    swatch_row->setSpacing(SWATCH_SPACING);
    for (const Preset& preset : COLOR_PRESETS) {
        auto* swatch = new ColorSwatch(QString::fromLatin1(preset.color), this);
        // A swatch shows no text, so the colour's name serves as both its tooltip and its
        // accessible name.
        translate(swatch, preset.name_key, [swatch](const QString& name) {
            swatch->setToolTip(name);
            swatch->setAccessibleName(name);
        });
        connect(swatch, &QAbstractButton::clicked, this,
                [this, swatch] { choose_color(swatch->color()); });
        swatch_row->addWidget(swatch);
        m_swatches.append(swatch);
    }
    swatch_row->addStretch();
    content->addLayout(swatch_row);
    content->addSpacing(16);

    QLabel* category_label =
        make_field_label(strings::DIALOG_ADD_TOPIC_CATEGORY_LABEL, theme::TS_LABEL_MEDIUM);
    content->addWidget(category_label);
    m_category = new QComboBox(this);
    category_label->setBuddy(m_category);
    m_category->setObjectName(QStringLiteral("TopicCategoryPicker"));
    m_category->setFixedHeight(CATEGORY_PICKER_HEIGHT);
    // Row 0 means no category. It carries no data, so its slug reads as an empty string, and its
    // text comes from the callback below.
    m_category->addItem(QString());
    for (const categories::Category& entry : categories::CATEGORIES)
        m_category->addItem(entry.label, entry.slug);
    retranslated(m_category, [this] {
        m_category->setItemText(0, locale_service::tr(strings::DIALOG_ADD_TOPIC_NO_CATEGORY));
    });
    // findData gives -1 for a slug that is not in the list, and such a topic falls back to row 0.
    // A slug found in row 3 selects row 3.
    const int stored = category ? m_category->findData(*category) : -1;
    m_category->setCurrentIndex(stored > 0 ? stored : 0);
    content->addWidget(m_category);
    themed(m_category, [this](const Colors& c) {
        // In the look of the text fields, with the theme's chevron.
        const char* chevron =
            theme::is_dark() ? theme::CHEVRON_DOWN_ICON_DARK : theme::CHEVRON_DOWN_ICON;
        // With focus the border grows from 1 to 2 px and the padding shrinks from 12 to 11 px; the
        // sum stays 13, so the text does not shift.
        m_category->setStyleSheet(
            QStringLiteral("QComboBox { background: %1; color: %2; border: 1px solid %3;"
                           " border-radius: %4; padding: 0px 12px; }"
                           "QComboBox:hover:!focus { border-color: %2; }"
                           "QComboBox:focus { border: 2px solid %5; padding: 0px 11px; }"
                           "QComboBox::drop-down { border: none; width: 32px; }"
                           "QComboBox::down-arrow { image: url(%6); width: 10px; height: 6px; }")
                .arg(c["surface"], c["on_surface"], c["outline"],
                     QString::fromLatin1(theme::SHAPE_EXTRA_SMALL), c["primary"],
                     theme::icon_path(QString::fromLatin1(chevron))));
    });
    content->addSpacing(8);

    m_suggestion_scroll = new QScrollArea(this);
    m_suggestion_scroll->setObjectName(QStringLiteral("SuggestionStrip"));
    m_suggestion_scroll->setFrameShape(QFrame::NoFrame);
    m_suggestion_scroll->setFixedHeight(SUGGESTION_STRIP_HEIGHT);
    m_suggestion_scroll->setWidgetResizable(true);
    m_suggestion_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    m_suggestion_scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Created without a parent; setWidget below hands it to the scroll area.
    m_suggestion_box = new QWidget;
    m_suggestion_box->setObjectName(QStringLiteral("SuggestionBox"));
    m_suggestion_row = new QHBoxLayout(m_suggestion_box);
    m_suggestion_row->setContentsMargins(0, 0, 0, 0);
    m_suggestion_row->setSpacing(CHIP_SPACING);
    m_suggestion_scroll->setWidget(m_suggestion_box);
    m_suggestion_scroll->setStyleSheet(QStringLiteral(
        "QScrollArea#SuggestionStrip, QWidget#SuggestionBox { background: transparent; }"));
    content->addWidget(m_suggestion_scroll);
    // The button rule sits on the box and reaches every chip inside it, so chips made later need
    // no theme callback of their own.
    themed(m_suggestion_box, [this](const Colors& c) {
        m_suggestion_box->setStyleSheet(
            QStringLiteral("QWidget#SuggestionBox { background: transparent; }"
                           "QPushButton { background: %1; color: %2; border: none;"
                           " border-radius: 14px; padding: 6px 12px; }")
                .arg(c["secondary_container"], c["on_secondary_container"]));
    });

    if (extra_row) {
        content->addSpacing(16);
        content->addLayout(extra_row);
    }
    content->addSpacing(8);
    content->addWidget(make_divider());
    content->addSpacing(16);

    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(8);
    buttons->addStretch();
    m_cancel = new Md3TextButton(QString(), this);
    // Push buttons in a dialog are auto-default. Without this, Cancel would become the default
    // button while it has focus and Return would press it.
    m_cancel->setAutoDefault(false);
    translate(m_cancel, strings::DIALOG_BTN_CANCEL, &QPushButton::setText);
    buttons->addWidget(m_cancel);
    m_submit = new Md3FilledButton(QString(), this);
    m_submit->setDefault(true);
    translate(m_submit, m_submit_key, &QPushButton::setText);
    buttons->addWidget(m_submit);
    content->addLayout(buttons);

    // A null m_error_key stands for the "name required" text. Only the text is renewed here;
    // whether the line is visible is left alone.
    retranslated(m_error, [this] {
        m_error->setText(
            locale_service::tr(m_error_key ? m_error_key : strings::VALIDATION_NAME_REQUIRED));
    });
    themed(m_name, [this](const Colors& c) { style_name(c); });

    // The starting colour and chips are set before the signals are connected. m_category_changed
    // therefore stays false until the selection moves after build, and on_category_changed has to
    // be called by hand once.
    choose_color(color);
    on_category_changed();
    connect(m_category, &QComboBox::currentIndexChanged, this, [this] {
        m_category_changed = true;
        on_category_changed();
    });
    connect(m_name, &QLineEdit::textChanged, this, &TopicFormDialog::on_name_changed);
    // Return moves on to the description; the key then reaches the dialog, whose own rules
    // decide whether it submits.
    connect(m_name, &QLineEdit::returnPressed, m_description,
            [this] { m_description->setFocus(); });
    connect(m_cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(m_submit, &QPushButton::clicked, this, &TopicFormDialog::submit);
    // The name starts empty. Text put into the field after build raises textChanged, and that
    // enables the button.
    m_submit->setEnabled(false);
}

// Finds the chips as the box's direct children, so no separate list has to be kept in step; empty
// when the category has no suggestions.
QList<QPushButton*> TopicFormDialog::suggestion_chips() const {
    return m_suggestion_box->findChildren<QPushButton*>(Qt::FindDirectChildrenOnly);
}

// Meant to be called while emit_submitted runs: submit reads the flag right after it and keeps the
// dialog open. The pointer itself is stored for later translation, so the key must outlive the
// dialog, as a string constant does.
void TopicFormDialog::show_save_error(const char* key) {
    m_save_failed = true;
    m_error_key = key;
    m_error->show_message(locale_service::tr(key));
}

// Empty when "no category" is selected.
QString TopicFormDialog::chosen_category() const {
    return m_category->currentData().toString();
}

// The blank check is repeated here, so it does not depend on the button being disabled: a name of
// three spaces trims to nothing, shows the error and returns to the field. Clearing m_error_key
// makes the line follow the "name required" text at a change of language, even after an earlier
// save error.
void TopicFormDialog::submit() {
    const QString name = m_name->text().trimmed();
    if (name.isEmpty()) {
        set_name_error(true);
        m_error_key = nullptr;
        m_error->show_message(locale_service::tr(strings::VALIDATION_NAME_REQUIRED));
        m_name->setFocus();
        return;
    }
    m_error->hide();
    // Reset before the values go out, so a failure from an earlier attempt cannot keep the dialog
    // open. The flag is read as soon as emit_submitted returns, so a failure has to be reported
    // within that call.
    m_save_failed = false;
    emit_submitted(name, m_description->toPlainText().trimmed());
    if (!m_save_failed)
        accept();
}

void TopicFormDialog::choose_color(const QString& color) {
    m_color = color;
    // A stored colour that is no preset stays chosen, with no swatch marked.
    for (ColorSwatch* swatch : std::as_const(m_swatches))
        swatch->set_selected(swatch->color() == color);
}

// Typing can clear the error but does not raise it: a name emptied again only disables the button,
// and the red border waits for submit.
void TopicFormDialog::on_name_changed(const QString& text) {
    const bool blank = text.trimmed().isEmpty();
    if (!blank) {
        set_name_error(false);
        m_error->hide();
    }
    m_submit->setEnabled(!blank);
}

// Rebuilds the strip from nothing. The chips are deleted at once and not later, so
// suggestion_chips does not return old ones next to the new. That is possible because a chip's
// click changes the name and not the category, so no chip is deleted during its own click.
void TopicFormDialog::on_category_changed() {
    for (QPushButton* chip : suggestion_chips())
        delete chip;
    // Deleting a chip also takes its item out of the layout; what is left to remove here is the
    // stretch added by the last run.
    while (QLayoutItem* item = m_suggestion_row->takeAt(0))
        delete item;
    const QString slug = m_category->currentData().toString();
    const QStringList names =
        slug.isEmpty() ? QStringList() : categories::suggested_topics_for(slug);
    for (const QString& name : names) {
        auto* chip = new QPushButton(name, m_suggestion_box);
        chip->setFlat(true);
        chip->setAutoDefault(false);
        chip->setCursor(Qt::PointingHandCursor);
        // Goes through textChanged like typed text, so a click also clears a name error and
        // enables the submit button.
        connect(chip, &QPushButton::clicked, this, [this, name] { m_name->setText(name); });
        m_suggestion_row->addWidget(chip);
    }
    m_suggestion_row->addStretch();
    // Without suggestions the strip is hidden, so it leaves no empty 40 px band.
    m_suggestion_scroll->setVisible(!names.isEmpty());
}

// Restyles only when the state changes. A change of theme reaches style_name through its own
// callback and keeps the current state.
void TopicFormDialog::set_name_error(bool error) {
    if (error == m_name_error)
        return;
    m_name_error = error;
    style_name(theme::colors());
}

// The error border and padding add up to 2 + 11 = 13 px at the sides, the same as in the category
// picker.
void TopicFormDialog::style_name(const Colors& c) {
    // Without an error the field wears the application's own text-field style.
    m_name->setStyleSheet(
        m_name_error ? QStringLiteral("QLineEdit { border: 2px solid %1; border-radius: %2;"
                                      " padding: 7px 11px; }")
                           .arg(c["error"], QString::fromLatin1(theme::SHAPE_EXTRA_SMALL))
                     : QString());
}
