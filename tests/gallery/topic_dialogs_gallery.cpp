// Renders the add and edit topic dialogs in the light and the dark theme and in Arabic into
// <folder>/topic-dialogs-<light|dark|ar>.png: the add dialog with a category and its
// suggestions, the AI switch on and the name error; the edit dialog of a topic in a colour that
// is no preset.

#include "services/locale_service.h"
#include "views/animated_controls.h"
#include "views/components.h"
#include "views/dialogs/add_topic_dialog.h"
#include "views/dialogs/edit_topic_dialog.h"
#include "views/theme.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QEventLoop>
#include <QLineEdit>
#include <QPainter>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdio>

namespace {

void wait(int ms) {
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

QImage render(QDialog& dialog) {
    dialog.show();
    dialog.adjustSize();
    wait(300);
    QImage image(dialog.size(), QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    dialog.render(&image);
    return image;
}

} // namespace

int main(int argc, char* argv[]) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QTemporaryDir home;
    qputenv("HOME", home.path().toUtf8());
    QApplication app(argc, argv);
    const QString folder = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral(".");
    QDir().mkpath(folder);

    for (const QString& look :
         {QStringLiteral("light"), QStringLiteral("dark"), QStringLiteral("ar")}) {
        const bool dark = look == QLatin1String("dark");
        locale_service::set_locale(look == QLatin1String("ar") ? QStringLiteral("ar")
                                                               : QStringLiteral("en"));
        app.setLayoutDirection(look == QLatin1String("ar") ? Qt::RightToLeft : Qt::LeftToRight);
        theme::apply_theme(&app, dark ? theme::ThemeMode::DARK : theme::ThemeMode::LIGHT);

        AddTopicDialog add;
        add.category_picker()->setCurrentIndex(add.category_picker()->findData("languages"));
        add.ai_switch()->setChecked(true);
        add.name_field()->setText(QStringLiteral(" "));
        add.swatches().at(2)->click();
        // A blank name submitted: the error line and the field's error border.
        add.show();
        add.submit_button()->setEnabled(true);
        add.submit_button()->click();
        const QImage add_image = render(add);

        Topic topic{QStringLiteral("Rust"), QStringLiteral("Systems programming"),
                    QStringLiteral("#00897B"), QStringLiteral("computer_science")};
        topic.id = 1;
        EditTopicDialog edit(topic);
        const QImage edit_image = render(edit);

        QImage sheet(add_image.width() + edit_image.width() + 72,
                     std::max(add_image.height(), edit_image.height()) + 48, QImage::Format_ARGB32);
        sheet.fill(theme::to_color(theme::colors_for(dark)["surface"]));
        QPainter painter(&sheet);
        painter.drawImage(24, 24, add_image);
        painter.drawImage(48 + add_image.width(), 24, edit_image);
        painter.end();
        const QString path =
            QDir(folder).filePath(QStringLiteral("topic-dialogs-%1.png").arg(look));
        if (!sheet.save(path)) {
            std::fprintf(stderr, "could not write %s\n", qPrintable(path));
            return 1;
        }
        std::printf("%s\n", qPrintable(path));
    }
    return 0;
}
