#include "services/locale_service.h"
#include "views/dialogs/delete_confirmation.h"
#include "views/settings/reminders_page.h"

#include <QAbstractButton>
#include <QAbstractItemModel>
#include <QApplication>
#include <QCalendarWidget>
#include <QDateEdit>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QTableView>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <algorithm>
#include <functional>
#include <memory>

namespace {

// What a user may read in `root`: titles, labels, button texts (the calendar's month), tool
// tips, accessible names and, in a calendar, the day names of its header row. (The month menu is
// left out: April or August read the same in English and German.)
QStringList texts_in(QWidget* root) {
    QStringList texts;
    const auto add = [&texts](const QString& text) {
        if (std::any_of(text.begin(), text.end(), [](QChar c) { return c.isLetter(); }))
            texts << text;
    };
    QList<QWidget*> widgets = root->findChildren<QWidget*>();
    widgets.prepend(root);
    for (QWidget* widget : widgets) {
        add(widget->windowTitle());
        add(widget->toolTip());
        add(widget->accessibleName());
        if (const auto* label = qobject_cast<QLabel*>(widget); label && label->isVisibleTo(root))
            add(label->text());
        if (const auto* button = qobject_cast<QAbstractButton*>(widget);
            button && button->isVisibleTo(root))
            add(button->text());
        if (const auto* table = qobject_cast<QTableView*>(widget)) {
            const QAbstractItemModel* model = table->model();
            for (int column = 0; column < model->columnCount(); ++column)
                add(model->data(model->index(0, column)).toString());
        }
    }
    return texts;
}

// The texts of the delete confirmation `ask` opens, which is then cancelled.
QStringList texts_of_confirmation(const std::function<bool()>& ask) {
    QStringList texts;
    QTimer::singleShot(0, qApp, [&texts] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (box == nullptr)
            return;
        texts = texts_in(box);
        box->reject();
    });
    if (ask())
        texts << "confirmed without a click";
    return texts;
}

// The entries of the standard context menu of the page's first date field (Qt's own texts).
QStringList texts_of_date_menu(RemindersPage& page) {
    const std::unique_ptr<QMenu> menu(
        page.range_start()->findChild<QLineEdit*>()->createStandardContextMenu());
    QStringList texts;
    for (const QAction* action : menu->actions()) {
        if (!action->isSeparator())
            texts << action->text();
    }
    return texts;
}

QStringList texts_of_calendar(RemindersPage& page) {
    QCalendarWidget* calendar = page.range_start()->calendarWidget();
    calendar->setSelectedDate(QDate(2026, 12, 15));
    return texts_in(calendar);
}

using Opener = std::function<QStringList()>;

} // namespace

class TestQtTexts : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { locale_service::set_locale("en"); }

    void no_english_in_another_language_data() {
        QTest::addColumn<QString>("code");
        QTest::addColumn<QString>("shown");
        for (const char* code : {"de", "ja", "ar"}) {
            for (const char* shown :
                 {"topic deletion", "item deletion", "reminders calendar",
                  "reminders calendar of a page made before the switch", "date field's menu"})
                QTest::addRow("%s, %s", code, shown) << QString(code) << QString(shown);
        }
    }

    // Every text is read once in English and once in the other language: a text left in Qt's
    // English (Cancel, month and day names, Qt's tool tips) reads the same in both.
    void no_english_in_another_language() {
        QFETCH(QString, code);
        QFETCH(QString, shown);
        std::unique_ptr<RemindersPage> early;
        Opener open;
        if (shown == "topic deletion") {
            open = [] {
                return texts_of_confirmation(
                    [] { return delete_confirmation::confirm_topic(nullptr, "Rust"); });
            };
        } else if (shown == "item deletion") {
            open = [] {
                return texts_of_confirmation(
                    [] { return delete_confirmation::confirm_item(nullptr, "Ownership"); });
            };
        } else if (shown == "date field's menu") {
            open = [] {
                RemindersPage page(std::nullopt);
                return texts_of_date_menu(page);
            };
        } else if (shown == "reminders calendar") {
            open = [] {
                RemindersPage page(std::nullopt);
                return texts_of_calendar(page);
            };
        } else {
            early = std::make_unique<RemindersPage>(std::nullopt);
            open = [&early] { return texts_of_calendar(*early); };
        }

        const QStringList english = open();
        QVERIFY(!english.isEmpty());
        locale_service::set_locale(code);
        const QStringList translated = open();
        locale_service::set_locale("en");
        QVERIFY(!translated.isEmpty());
        QStringList left_in_english;
        for (const QString& text : translated) {
            if (english.contains(text) && text != "Rust" && text != "Ownership")
                left_in_english << text;
        }
        QVERIFY2(left_in_english.isEmpty(), qPrintable(left_in_english.join(" | ")));
    }

    void every_language_has_its_qt_locale() {
        QStringList unknown;
        for (const QString& code : locale_service::SUPPORTED_LOCALES.keys()) {
            if (locale_service::qt_locale(code).language() == QLocale::C)
                unknown << code;
        }
        QVERIFY2(unknown.isEmpty(), qPrintable(unknown.join(", ")));
    }
};

QTEST_MAIN(TestQtTexts)
#include "test_qt_texts.moc"
