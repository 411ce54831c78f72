#pragma once

#include "views/components.h"

#include <QFont>
#include <QList>
#include <QMap>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>

class QHBoxLayout;
class QLabel;
class QVBoxLayout;

// One page of the settings dialog: a top-aligned column with the page's heading, labels and
// controls. Texts are registered with their keys and styles as functions of the dialog palette;
// the dialog re-runs both on language and theme changes.
class SettingsPage : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(SettingsPage)

public:
    using Colors = QMap<QString, QString>;
    using StyleFunction = std::function<void(const Colors&)>;

    // The shared palette with the dialog's own roles added: bg_card, surface_container_lowest
    // (white in light, the highest container in dark) and tab_hover.
    static Colors dialog_colors(const Colors& palette);

    void retranslate_ui();
    // `palette` is the shared palette of the theme in force.
    void restyle(const Colors& palette);

protected:
    SettingsPage(int spacing, QWidget* parent);

    QVBoxLayout* column() const { return m_column; }

    void translate(QObject* owner, const char* key, std::function<void(const QString&)> setter);
    // Runs `action` now and after every language change, for texts chosen by state.
    void retranslated(QObject* owner, std::function<void()> action);
    // Applies the style with the dialog palette now and after every theme change.
    void themed(QObject* owner, StyleFunction style);

    QLabel* make_heading(const char* key);
    // Field labels above controls: label size, medium weight, secondary colour.
    QLabel* make_field_label(const char* key);
    // Status lines and hints: small body text in the secondary colour; empty at start.
    QLabel* make_secondary_line();
    // A line in the error colour for what failed (see ErrorLine).
    ErrorLine* make_error_line();
    // "label ........ value" with the label's key; returns the value label.
    QLabel* add_key_value_row(const char* key);

private:
    struct Registration {
        QPointer<QObject> owner;
        std::function<void()> action;
    };
    struct Style {
        QPointer<QObject> owner;
        StyleFunction style;
    };

    QVBoxLayout* m_column;
    QList<Registration> m_translations;
    QList<Style> m_styles;
    Colors m_colors;
};

// Label font helper shared by the pages: the widget's font at a pixel size and weight.
QFont settings_font(const QWidget* widget, int pixel_size, int weight);
