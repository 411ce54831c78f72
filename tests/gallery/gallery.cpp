// Renders the component library and the animated controls in the light and the dark theme
// into <folder>/gallery-light.png and <folder>/gallery-dark.png.

#include "services/locale_service.h"
#include "strings.h"
#include "views/animated_controls.h"
#include "views/components.h"
#include "views/theme.h"

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QEventLoop>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTimeEdit>
#include <QTimer>
#include <QVBoxLayout>

#include <cstdio>

namespace {

// Builds one sheet of sample controls per theme and saves a picture of it. For each theme main()
// stores the preference, applies the theme to the application, calls build_sheet(), shows the
// sheet, waits and grabs it. That order matters, since the sheet takes its own colours from its
// dark argument while the controls follow the stored and applied theme. row() puts several
// controls side by side in one grid cell, with a stretch after them that takes the spare width and
// keeps them together at the start.
QWidget* row(const QList<QWidget*>& widgets) {
    auto* container = new QWidget;
    auto* layout = new QHBoxLayout(container);
    layout->setSpacing(12);
    for (QWidget* widget : widgets)
        layout->addWidget(widget);
    layout->addStretch();
    return container;
}

// Returns a sheet without a parent, so the caller must delete it; the labels and controls added to
// the grid become its children and go with it. The dark argument must match the theme already
// applied, or background and controls disagree.
QWidget* build_sheet(bool dark) {
    auto* sheet = new QWidget;
    sheet->setObjectName(QStringLiteral("gallery"));
    sheet->setAttribute(Qt::WA_StyledBackground, true);
    // The #gallery selector confines the background to the sheet itself; without a selector the
    // rule would reach its child widgets too.
    sheet->setStyleSheet(QStringLiteral("#gallery { background-color: %1; }")
                             .arg(theme::colors_for(dark)["surface"]));
    auto* grid = new QGridLayout(sheet);
    grid->setContentsMargins(24, 24, 24, 24);
    grid->setVerticalSpacing(16);
    int line = 0;
    const auto add = [&](const QString& name, QWidget* content) {
        grid->addWidget(new QLabel(name), line, 0);
        // The increment sits in the second call so that the label and its content land on the same
        // row.
        grid->addWidget(content, line++, 1);
    };

    auto* title = new DialogTitleBar(QStringLiteral("Dialog title bar"));
    title->apply_colors(theme::colors_for(dark)["on_surface"]);
    add(QStringLiteral("DialogTitleBar"), title);

    auto* elided = new ElidedLabel(
        QStringLiteral("An elided label whose text is far too long for its narrow column"));
    elided->setFixedWidth(220);
    add(QStringLiteral("ElidedLabel"), elided);

    auto* progress = new LinearProgressBar;
    progress->setRange(0, 10);
    progress->setValue(6);
    progress->setFixedWidth(300);
    add(QStringLiteral("LinearProgressBar"), progress);

    add(QStringLiteral("Chips"),
        row({new StatusChip(QStringLiteral("to-do")), new StatusChip(QStringLiteral("in-progress")),
             new StatusChip(QStringLiteral("done")), new TimeChip(45)}));
    add(QStringLiteral("Badges"),
        row({new CountBadge(3), new CountBadge(128), new NotificationDot}));

    auto* loading = new Md3FilledButton(QStringLiteral("Saving"));
    loading->setFixedWidth(120);
    loading->set_loading(true);
    auto* loading_text = new Md3TextButton(QStringLiteral("Syncing"));
    loading_text->setFixedWidth(100);
    loading_text->set_loading(true);
    auto* disabled = new Md3FilledButton(QStringLiteral("Disabled"));
    disabled->setEnabled(false);
    add(QStringLiteral("Buttons"), row({new Md3FilledButton(QStringLiteral("Create")),
                                        new Md3FilledTonalButton(QStringLiteral("+ Add Item")),
                                        new Md3OutlinedButton(QStringLiteral("Download")),
                                        new Md3TextButton(QStringLiteral("Cancel")),
                                        new Md3IconButton(QStringLiteral("\u2699")), disabled}));
    add(QStringLiteral("Loading"), row({loading, loading_text}));

    auto* disabled_toggle = new AppleToggle(true);
    disabled_toggle->setEnabled(false);
    add(QStringLiteral("AppleToggle"),
        row({new AppleToggle(false), new AppleToggle(true), disabled_toggle}));
    auto* half = new AppleCheckCircle(false);
    half->set_progress(0.5);
    add(QStringLiteral("AppleCheckCircle"),
        row({new AppleCheckCircle(false), half, new AppleCheckCircle(true)}));

    auto* stepper = new AppleStepper;
    stepper->setRange(1, 240);
    stepper->setValue(30);
    stepper->setSuffix(locale_service::tr(strings::DIALOG_ADD_ITEM_TIME_SUFFIX));
    stepper->setFixedWidth(220);
    add(QStringLiteral("AppleStepper"), stepper);

    auto* field = new QLineEdit;
    field->setPlaceholderText(QStringLiteral("Text field"));
    auto* time = new QTimeEdit(QTime(9, 0));
    time->setDisplayFormat(QStringLiteral("HH:mm"));
    time->setFixedHeight(44);
    auto* check = new QCheckBox(QStringLiteral("Check box"));
    check->setChecked(true);
    add(QStringLiteral("Global stylesheet"), row({field, time, check}));

    auto* toast_host = new QWidget;
    toast_host->setFixedSize(420, 140);
    new ErrorToast(QStringLiteral("Could not save the item."), toast_host);
    add(QStringLiteral("ErrorToast"), toast_host);
    return sheet;
}

} // namespace

int main(int argc, char* argv[]) {
    // Must be set before QApplication is constructed, which loads the platform plugin; offscreen
    // lets the program run without a display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // A private home: the controls read the theme preference while painting.
    QTemporaryDir home;
    qputenv("HOME", home.path().toUtf8());
    QApplication app(argc, argv);
    const QString folder = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral(".");
    QDir().mkpath(folder);

    for (const bool dark : {false, true}) {
        const auto mode = dark ? theme::ThemeMode::DARK : theme::ThemeMode::LIGHT;
        theme::save_theme_preference(mode);
        theme::apply_theme(&app, mode);
        QWidget* sheet = build_sheet(dark);
        // Makes the sheet at least 900 wide and leaves the height as hinted: a hint of 700 by 1100
        // becomes 900 by 1100.
        sheet->resize(sheet->sizeHint().expandedTo(QSize(900, 0)));
        sheet->show();
        // Let the toasts' entrance animations finish before the picture is taken.
        QEventLoop wait;
        QTimer::singleShot(400, &wait, &QEventLoop::quit);
        // Runs an event loop instead of sleeping, because animations and repaints advance only
        // while events are processed.
        wait.exec();
        const QString path = QDir(folder).filePath(dark ? QStringLiteral("gallery-dark.png")
                                                        : QStringLiteral("gallery-light.png"));
        // The first failed write ends the run with exit code 1, so if the light picture fails the
        // dark one is not tried.
        if (!sheet->grab().save(path)) {
            std::fprintf(stderr, "could not write %s\n", qPrintable(path));
            return 1;
        }
        std::printf("%s\n", qPrintable(path));
        // Deleted before the next pass, so that the old sheet is not restyled when the other theme
        // is applied.
        delete sheet;
    }
    return 0;
}
