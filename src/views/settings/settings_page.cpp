/*
 * Keeps a settings page's texts and styles current by storing each as a closure and running it
 * again when the language or the theme changes. translate() and retranslated() add to one list,
 * themed() to the other; each runs its closure at once, so a control is complete as soon as it is
 * made. The helpers that build labels set the font and then register through these calls.
 * retranslate_ui() and restyle() walk the lists in registration order and skip owners that are
 * gone.
 */
#include "views/settings/settings_page.h"

#include "services/locale_service.h"
#include "views/theme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace {

QString label_style(const QString& color, int pixel_size) {
    return QStringLiteral("QLabel { color: %1; background: transparent; font-size: %2px; }")
        .arg(color)
        .arg(pixel_size);
}

} // namespace

// Works on a copy of the widget's font, so the family and other traits carry over. The pixel size
// must be above zero, as Qt rejects other values.
QFont settings_font(const QWidget* widget, int pixel_size, int weight) {
    QFont font = widget->font();
    font.setPixelSize(pixel_size);
    font.setWeight(static_cast<QFont::Weight>(weight));
    return font;
}

SettingsPage::Colors SettingsPage::dialog_colors(const Colors& palette) {
    // The mode is read off the surface colour, so the light and dark themes must keep different
    // ones; otherwise a light palette would take the dark branch below.
    const bool is_dark = palette.value(QStringLiteral("surface")) ==
                         theme::colors_for(true).value(QStringLiteral("surface"));
    Colors colors = palette;
    colors[QStringLiteral("bg_card")] = palette.value(QStringLiteral("surface_container_high"));
    colors[QStringLiteral("surface_container_lowest")] =
        is_dark ? palette.value(QStringLiteral("surface_container_highest"))
                : QString::fromLatin1(theme::SURFACE_CONTAINER_LOWEST);
    colors[QStringLiteral("tab_hover")] = is_dark ? QStringLiteral("rgba(226, 226, 233, 20)")
                                                  : QStringLiteral("rgba(25, 28, 32, 10)");
    return colors;
}

SettingsPage::SettingsPage(int spacing, QWidget* parent)
    : QWidget(parent), m_column(new QVBoxLayout(this)), m_colors(dialog_colors(theme::colors())) {
    m_column->setContentsMargins(24, 20, 24, 0);
    m_column->setSpacing(spacing);
    m_column->setAlignment(Qt::AlignTop);
}

void SettingsPage::retranslate_ui() {
    // The owner is a QPointer and turns null when the object is destroyed. Its entry stays in the
    // list but is passed over, so the pointers its closure captured are not used any more.
    for (const Registration& registration : std::as_const(m_translations))
        if (registration.owner)
            registration.action();
}

void SettingsPage::restyle(const Colors& palette) {
    // Stored before the loop because the styles receive this member, and so do controls registered
    // later through themed().
    m_colors = dialog_colors(palette);
    for (const Style& style : std::as_const(m_styles))
        if (style.owner)
            style.style(m_colors);
}

void SettingsPage::translate(QObject* owner, const char* key,
                             std::function<void(const QString&)> setter) {
    // The closure keeps the key as a bare pointer, so the key must outlive the page, as a string
    // constant does.
    retranslated(owner, [key, setter = std::move(setter)] { setter(locale_service::tr(key)); });
}

void SettingsPage::retranslated(QObject* owner, std::function<void()> action) {
    // Run before the move below, which leaves `action` empty.
    action();
    m_translations.append({owner, std::move(action)});
}

void SettingsPage::themed(QObject* owner, StyleFunction style) {
    style(m_colors);
    m_styles.append({owner, std::move(style)});
}

QLabel* SettingsPage::make_heading(const char* key) {
    auto* label = new QLabel(this);
    label->setFont(settings_font(label, theme::TS_TITLE_MEDIUM, QFont::Medium));
    translate(label, key, [label](const QString& text) { label->setText(text); });
    themed(label, [label](const Colors& c) {
        label->setStyleSheet(label_style(c["on_surface"], theme::TS_TITLE_MEDIUM));
    });
    return label;
}

QLabel* SettingsPage::make_field_label(const char* key) {
    auto* label = new QLabel(this);
    label->setFont(settings_font(label, theme::TS_LABEL_MEDIUM, QFont::Medium));
    translate(label, key, [label](const QString& text) { label->setText(text); });
    themed(label, [label](const Colors& c) {
        label->setStyleSheet(label_style(c["on_surface_variant"], theme::TS_LABEL_MEDIUM));
    });
    return label;
}

ErrorLine* SettingsPage::make_error_line() {
    auto* line = new ErrorLine(this);
    line->setFont(settings_font(line, theme::TS_BODY_SMALL, QFont::Normal));
    themed(line, [line](const Colors& c) {
        line->setStyleSheet(label_style(c["error"], theme::TS_BODY_SMALL));
    });
    return line;
}

QLabel* SettingsPage::make_secondary_line() {
    auto* label = new QLabel(this);
    label->setWordWrap(true);
    label->setFont(settings_font(label, theme::TS_BODY_SMALL, QFont::Normal));
    themed(label, [label](const Colors& c) {
        label->setStyleSheet(label_style(c["on_surface_variant"], theme::TS_BODY_SMALL));
    });
    return label;
}

QLabel* SettingsPage::add_key_value_row(const char* key) {
    auto* row = new QHBoxLayout;
    row->setContentsMargins(0, 0, 0, 0);
    auto* name = new QLabel(this);
    auto* value = new QLabel(this);
    for (QLabel* label : {name, value})
        label->setFont(settings_font(label, theme::TS_BODY_MEDIUM, QFont::Normal));
    translate(name, key, [name](const QString& text) { name->setText(text); });
    // One registration styles both labels, with the name as its owner. The value label has no
    // entry of its own, so it must live as long as the name; both are children of this page.
    themed(name, [name, value](const Colors& c) {
        name->setStyleSheet(label_style(c["on_surface_variant"], theme::TS_BODY_MEDIUM));
        value->setStyleSheet(label_style(c["on_surface"], theme::TS_BODY_MEDIUM));
    });
    row->addWidget(name);
    row->addStretch();
    row->addWidget(value);
    m_column->addLayout(row);
    return value;
}
