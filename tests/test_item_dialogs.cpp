/*
 * Drives the add, edit and tips dialogs with simulated keys and clicks, and checks where focus
 * goes, what is shown and which values the dialogs emit. Qt Test calls init() before each test
 * row, and a slot ending in _data fills the table that the slot of the same name reads with
 * QFETCH. Results are read from a QSignalSpy attached before submitting, along with the dialog's
 * own result code. Locale and theme are shared by the whole process: init() resets the locale,
 * while the theme test restores the light theme itself.
 */
#include "views/dialogs/add_item_dialog.h"
#include "views/dialogs/edit_item_dialog.h"
#include "views/dialogs/tips_dialog.h"

#include "services/locale_service.h"
#include "strings.h"
#include "support/alert_recorder.h"
#include "views/animated_controls.h"
#include "views/components.h"
#include "views/theme.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>

#include <functional>

namespace {

using DialogBuilder = std::function<QDialog*(QWidget*)>;

// Only the minutes vary. Other tests compare against this fixed title and body, so changing either
// string here means changing their expectations too.
RoadmapItem item_with_minutes(int minutes) {
    RoadmapItem item;
    item.id = 7;
    item.topic_id = 1;
    item.title = "Ownership";
    item.body = "Read the chapter";
    item.estimated_minutes = minutes;
    return item;
}

// A point in the card's bottom margin, clear of every field.
QColor card_margin_pixel(QWidget* card) {
    // grab() renders the card without showing it on screen. The sample sits at half the width and
    // 10 image pixels above the bottom edge, so a field placed that low would change the colour
    // read.
    const QImage image = card->grab().toImage();
    return image.pixelColor(image.width() / 2, image.height() - 10);
}

} // namespace

// Lets the std::function type serve as a test data column. The macro specialises a Qt template, so
// it has to stand outside the anonymous namespace.
Q_DECLARE_METATYPE(DialogBuilder)

class TestItemDialogs : public QObject {
    Q_OBJECT

private slots:
    // A dialog opens with the keyboard in its first field, not on the title bar's cross; Escape
    // closes it by keyboard alone, and the control it was opened from has the focus again.
    void escape_closes_and_focus_returns_data() {
        // Each row carries a builder rather than a finished dialog, because the parent window
        // exists only once the test body runs.
        QTest::addColumn<DialogBuilder>("build");
        QTest::addColumn<QString>("first_field");
        QTest::newRow("new item") << DialogBuilder([](QWidget* parent) {
            return new AddItemDialog(3, parent);
        }) << QStringLiteral("ItemTitleField");
        QTest::newRow("edit item") << DialogBuilder([](QWidget* parent) {
            return new EditItemDialog(item_with_minutes(30), parent);
        }) << QStringLiteral("ItemTitleField");
        // The empty name skips the check for a particular field; focus must still land somewhere
        // inside the dialog.
        QTest::newRow("tips") << DialogBuilder([](QWidget* parent) {
            return new TipsDialog({}, parent);
        }) << QString();
    }

    void escape_closes_and_focus_returns() {
        QFETCH(DialogBuilder, build);
        QFETCH(QString, first_field);
        QWidget window;
        auto* layout = new QVBoxLayout(&window);
        // Stands ahead of the opener in the window, so focus that merely fell back to the first
        // control would fail the final comparison with origin.
        auto* before = new QPushButton(QStringLiteral("Before"), &window);
        auto* origin = new QPushButton(QStringLiteral("Open"), &window);
        layout->addWidget(before);
        layout->addWidget(origin);
        window.show();
        window.activateWindow();
        // QApplication::focusWidget() reports a widget only while one of the application's windows
        // is active, so the focus steps below depend on this wait.
        QVERIFY(QTest::qWaitForWindowActive(&window));
        origin->setFocus();

        QPointer<QDialog> dialog = build(&window);
        // open() returns at once, whereas exec() would block here in its own event loop and the
        // key press below would never be sent.
        dialog->open();
        QVERIFY(QTest::qWaitForWindowActive(dialog));
        // Focus moves when window events are processed, so the check is retried. While nothing has
        // focus the ancestor test is simply false.
        QTRY_VERIFY(dialog->isAncestorOf(QApplication::focusWidget()));
        if (!first_field.isEmpty())
            QCOMPARE(QApplication::focusWidget()->objectName(), first_field);
        // Sent to the focused widget, as a real key press would be, so a field that swallowed
        // Escape would leave the dialog open and fail the next check.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
        QVERIFY(dialog->isHidden());
        QCOMPARE(dialog->result(), int(QDialog::Rejected));
        // Focus returns only after the window is active again, hence another retried comparison.
        QTRY_COMPARE(QApplication::focusWidget(), origin);
        // Deleting the child takes it off the window's child list, so the window's destructor does
        // not free it again. If a check above returns early, the window frees it instead.
        delete dialog;
    }

    // Runs before each data row as well as each plain test, so a test that ends in German or
    // Arabic cannot affect the next one.
    void init() { locale_service::set_locale("en"); }

    // Tab walks the add dialog in reading order: title, notes (Tab leaves it rather than typing
    // a tab), minutes, order, then the buttons.
    void tab_walks_the_form_in_reading_order() {
        AddItemDialog dialog(3);
        dialog.show();
        dialog.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&dialog));
        // The expected order. It is also the list that focused widgets are matched against below.
        const QList<QWidget*> fields{dialog.title_field(),     dialog.notes_field(),
                                     dialog.minutes_stepper(), dialog.order_stepper(),
                                     dialog.cancel_button(),   dialog.submit_button()};
        // Maps the focused widget to the listed field that is or contains it, so focus on an inner
        // part of a stepper counts as the stepper. Anything outside the list gives null and is
        // skipped by the loop.
        const auto field_of = [&fields](QWidget* widget) {
            for (QWidget* field : fields)
                if (field == widget || field->isAncestorOf(widget))
                    return field;
            return static_cast<QWidget*>(nullptr);
        };
        QTRY_COMPARE(QApplication::focusWidget(), dialog.title_field());
        // With a title, so that the add button is enabled.
        QTest::keyClicks(dialog.title_field(), QStringLiteral("Read"));
        QList<QWidget*> visited{dialog.title_field()};
        // The limit of 20 presses ends the loop if a field holds on to Tab; visited then stays
        // short and the comparison fails.
        for (int press = 0; press < 20 && visited.size() < fields.size(); ++press) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            QWidget* field = field_of(QApplication::focusWidget());
            // Several stops inside one field count once. Going back to an earlier field is still
            // recorded, so a wrong order shows up in the comparison.
            if (field && field != visited.last())
                visited << field;
        }
        QCOMPARE(visited, fields);
        // Had the notes field taken Tab as text, it would hold a tab character here.
        QCOMPARE(dialog.notes_field()->toPlainText(), QString());
    }

    void layout_and_texts() {
        // The argument is the order number to propose, and must turn up in the order stepper
        // below.
        AddItemDialog add(4);
        QCOMPARE(add.width(), 520);
        QVERIFY(add.isModal());
        QVERIFY(add.windowFlags() & Qt::FramelessWindowHint);
        QVERIFY(add.testAttribute(Qt::WA_TranslucentBackground));
        QCOMPARE(add.card()->objectName(), QString("AddItemCard"));
        QCOMPARE(add.windowTitle(), locale_service::tr(strings::DIALOG_ADD_ITEM_TITLE));
        QCOMPARE(add.title_bar()->title_label()->text(), add.windowTitle());
        QCOMPARE(add.title_field()->placeholderText(),
                 locale_service::tr(strings::DIALOG_ITEM_TITLE_FIELD_HINT));
        QCOMPARE(add.title_field()->height(), 44);
        QCOMPARE(add.notes_field()->height(), 120);
        QCOMPARE(add.minutes_stepper()->value(), 30);
        QCOMPARE(add.minutes_stepper()->suffix(),
                 locale_service::tr(strings::DIALOG_ADD_ITEM_TIME_SUFFIX));
        QCOMPARE(add.order_stepper()->value(), 4);
        QVERIFY(add.error_line()->isHidden());
        QCOMPARE(add.submit_button()->text(), locale_service::tr(strings::DIALOG_BTN_ADD));
        QVERIFY(add.submit_button()->isDefault());
        // The title is still empty, so there is nothing to submit yet.
        QVERIFY(!add.submit_button()->isEnabled());

        // 45 differs from the 30 minutes a new item starts with, so the stepper value checked
        // below must come from the item.
        EditItemDialog edit(item_with_minutes(45));
        QCOMPARE(edit.card()->objectName(), QString("EditItemCard"));
        QCOMPARE(edit.windowTitle(), locale_service::tr(strings::DIALOG_EDIT_ITEM_TITLE));
        QCOMPARE(edit.title_field()->text(), QString("Ownership"));
        QVERIFY(edit.title_field()->placeholderText().isEmpty());
        QCOMPARE(edit.notes_field()->toPlainText(), QString("Read the chapter"));
        QCOMPARE(edit.minutes_stepper()->value(), 45);
        QCOMPARE(edit.submit_button()->text(), locale_service::tr(strings::DIALOG_BTN_SAVE));
        // Unlike the add dialog, this one opens with a title already filled in, so saving is
        // possible at once.
        QVERIFY(edit.submit_button()->isEnabled());
    }

    // The card is painted in the theme's colour; the window around its corners stays clear.
    void card_background_follows_the_theme() {
        for (const bool dark : {false, true}) {
            // The theme is applied before the dialog is built, so this covers construction under
            // each theme, not a switch while a dialog is open.
            theme::apply_theme(qApp, dark ? theme::ThemeMode::DARK : theme::ThemeMode::LIGHT);
            AddItemDialog dialog;
            // The dialog is never shown, so it is given its preferred size by hand before being
            // painted.
            dialog.resize(dialog.sizeHint());
            const QColor expected = theme::to_color(theme::colors()["surface_container_high"]);
            // name() yields the colour as #rrggbb, so alpha plays no part in this comparison.
            QCOMPARE(card_margin_pixel(dialog.card()).name(), expected.name());
            QImage image(dialog.size(), QImage::Format_ARGB32);
            // A new QImage has undefined contents. Clearing it first means a nonzero alpha at the
            // corner can only come from the dialog's painting.
            image.fill(Qt::transparent);
            dialog.render(&image);
            QCOMPARE(image.pixelColor(0, 0).alpha(), 0);
        }
        // init() resets only the locale, so without this line the dark theme would carry over into
        // later tests.
        theme::apply_theme(qApp, theme::ThemeMode::LIGHT);
    }

    void blank_title_keeps_submit_disabled() {
        AddItemDialog dialog;
        // Spaces and tabs alone count as no title; one letter after leading spaces, as in the next
        // step, is enough.
        dialog.title_field()->setText("   \t ");
        QVERIFY(!dialog.submit_button()->isEnabled());
        dialog.title_field()->setText("  a");
        QVERIFY(dialog.submit_button()->isEnabled());
        dialog.title_field()->clear();
        QVERIFY(!dialog.submit_button()->isEnabled());
        // A blank title disables the button without raising an error message.
        QVERIFY(dialog.error_line()->isHidden());
    }

    void values_are_emitted_trimmed_data() {
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("notes");
        QTest::addColumn<QString>("expected_title");
        QTest::addColumn<QString>("expected_notes");
        // Only the ends are trimmed: the double space between the words has to survive.
        QTest::newRow("surrounding spaces") << "  Borrow  checker "
                                            << ""
                                            << "Borrow  checker"
                                            << "";
        // The blank line between the two lines is kept, while the indent of the first line goes
        // with the leading whitespace.
        QTest::newRow("blank lines around notes") << "T"
                                                  << "\n\n  line one\n\nline two  \n\n"
                                                  << "T"
                                                  << "line one\n\nline two";
        // Blank notes are accepted and come out as an empty string, whereas a blank title would
        // block submitting.
        QTest::newRow("blank notes") << "T"
                                     << " \n\t "
                                     << "T"
                                     << "";
    }

    void values_are_emitted_trimmed() {
        QFETCH(QString, title);
        QFETCH(QString, notes);
        QFETCH(QString, expected_title);
        QFETCH(QString, expected_notes);

        AddItemDialog add(3);
        QSignalSpy created(&add, &AddItemDialog::item_created);
        add.title_field()->setText(title);
        add.notes_field()->setPlainText(notes);
        add.minutes_stepper()->setValue(90);
        // The title has to be set before this, since click() does nothing on a disabled button.
        // The signal arrives before click() returns, so no waiting is needed.
        add.submit_button()->click();
        QCOMPARE(created.count(), 1);
        // The arguments are title, notes, minutes and order; the 3 is the number given to the
        // constructor.
        QCOMPARE(created.first(), (QVariantList{expected_title, expected_notes, 90, 3}));
        QCOMPARE(add.result(), int(QDialog::Accepted));

        EditItemDialog edit(item_with_minutes(20));
        QSignalSpy updated(&edit, &EditItemDialog::item_updated);
        edit.title_field()->setText(title);
        edit.notes_field()->setPlainText(notes);
        edit.submit_button()->click();
        QCOMPARE(updated.count(), 1);
        // The update signal has no order argument, and the 20 minutes come through unchanged from
        // the item.
        QCOMPARE(updated.first(), (QVariantList{expected_title, expected_notes, 20}));
        QCOMPARE(edit.result(), int(QDialog::Accepted));
    }

    void steppers_stay_in_range_data() {
        QTest::addColumn<int>("next_order");
        QTest::addColumn<int>("shown_order");
        // An order outside 1 to 9999 is moved to the nearer bound: 0 shows as 1 and 10000 as 9999.
        QTest::newRow("below") << 0 << 1;
        QTest::newRow("inside") << 5 << 5;
        QTest::newRow("above") << 10000 << 9999;
    }

    void steppers_stay_in_range() {
        QFETCH(int, next_order);
        QFETCH(int, shown_order);
        AddItemDialog dialog(next_order);
        QCOMPARE(dialog.order_stepper()->value(), shown_order);
        QCOMPARE(dialog.order_stepper()->minimum(), 1);
        QCOMPARE(dialog.order_stepper()->maximum(), 9999);
        QCOMPARE(dialog.minutes_stepper()->minimum(), 1);
        QCOMPARE(dialog.minutes_stepper()->maximum(), 480);
    }

    // The stepper shows a stored value outside its range at the bound; saving keeps the stored
    // value unless the user stepped the minutes.
    void stored_minutes_are_kept_unless_stepped_data() {
        QTest::addColumn<int>("stored");
        QTest::addColumn<int>("shown");
        QTest::addColumn<QString>("step");
        QTest::addColumn<int>("saved");
        QTest::newRow("zero, title only") << 0 << 1 << "" << 0;
        // 600 is shown as 480, yet saving emits 600. Clamping the display while the dialog is
        // built must therefore not count as a change by the user.
        QTest::newRow("too many, title only") << 600 << 480 << "" << 600;
        QTest::newRow("in range, title only") << 45 << 45 << "" << 45;
        // Stepping starts from the shown value, not the stored one: 600 shows as 480, and one step
        // down saves 479. Likewise, 0 shows as 1 and one step up saves 2.
        QTest::newRow("too many, stepped down") << 600 << 480 << "minus" << 479;
        QTest::newRow("zero, stepped up") << 0 << 1 << "plus" << 2;
    }

    void stored_minutes_are_kept_unless_stepped() {
        QFETCH(int, stored);
        QFETCH(int, shown);
        QFETCH(QString, step);
        QFETCH(int, saved);
        EditItemDialog dialog(item_with_minutes(stored));
        QCOMPARE(dialog.minutes_stepper()->value(), shown);
        QSignalSpy updated(&dialog, &EditItemDialog::item_updated);
        dialog.title_field()->setText("Renamed");
        // An empty step leaves the stepper untouched, so only the title changes.
        if (step == "minus")
            dialog.minutes_stepper()->minus_button()->click();
        else if (step == "plus")
            dialog.minutes_stepper()->plus_button()->click();
        dialog.submit_button()->click();
        QCOMPARE(updated.count(), 1);
        QCOMPARE(updated.first().at(0).toString(), QString("Renamed"));
        QCOMPARE(updated.first().at(2).toInt(), saved);
    }

    void closing_emits_nothing_data() {
        QTest::addColumn<QString>("how");
        QTest::newRow("escape") << "escape";
        QTest::newRow("cancel") << "cancel";
        QTest::newRow("close dot") << "close dot";
    }

    void closing_emits_nothing() {
        QFETCH(QString, how);
        AddItemDialog dialog;
        QSignalSpy created(&dialog, &AddItemDialog::item_created);
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        // With a valid title the form could be submitted, so a count of zero below is not just the
        // result of a disabled button.
        dialog.title_field()->setText("Something");
        if (how == "escape")
            QTest::keyClick(dialog.title_field(), Qt::Key_Escape);
        else if (how == "cancel")
            dialog.cancel_button()->click();
        else
            dialog.title_bar()->close_button()->click();
        QVERIFY(!dialog.isVisible());
        QCOMPARE(dialog.result(), int(QDialog::Rejected));
        QCOMPARE(created.count(), 0);
    }

    void return_in_the_title_field() {
        {
            // With an empty title, Return submits nothing and moves on to the notes. The block's
            // scope destroys this dialog before the second one opens.
            AddItemDialog dialog;
            QSignalSpy created(&dialog, &AddItemDialog::item_created);
            dialog.show();
            QVERIFY(QTest::qWaitForWindowExposed(&dialog));
            dialog.activateWindow();
            dialog.title_field()->setFocus();
            QTest::keyClick(dialog.title_field(), Qt::Key_Return);
            QVERIFY(dialog.isVisible());
            QCOMPARE(created.count(), 0);
            QCOMPARE(QApplication::focusWidget(), dialog.notes_field());
        }
        {
            AddItemDialog dialog;
            QSignalSpy created(&dialog, &AddItemDialog::item_created);
            dialog.show();
            QVERIFY(QTest::qWaitForWindowExposed(&dialog));
            dialog.activateWindow();
            dialog.title_field()->setFocus();
            // With a title typed, the same key submits the form and closes the dialog.
            QTest::keyClicks(dialog.title_field(), "Lifetimes");
            QTest::keyClick(dialog.title_field(), Qt::Key_Return);
            QCOMPARE(created.count(), 1);
            QCOMPARE(created.first().at(0).toString(), QString("Lifetimes"));
            QVERIFY(!dialog.isVisible());
        }
    }

    void return_in_the_notes_field_is_a_line_break() {
        // The stored title leaves the save button enabled, so a Return that escaped the notes
        // field could save and close the dialog.
        EditItemDialog dialog(item_with_minutes(30));
        QSignalSpy updated(&dialog, &EditItemDialog::item_updated);
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        dialog.activateWindow();
        dialog.notes_field()->setFocus();
        // The cursor position decides where the break lands; from the start of the text it would
        // come before "Read the chapter".
        dialog.notes_field()->moveCursor(QTextCursor::End);
        QTest::keyClick(dialog.notes_field(), Qt::Key_Return);
        QVERIFY(dialog.isVisible());
        QCOMPARE(updated.count(), 0);
        QCOMPARE(dialog.notes_field()->toPlainText(), QString("Read the chapter\n"));
    }

    // A receiver that could not store the item keeps the dialog open with what was typed.
    void a_failed_save_keeps_the_dialog_open() {
        AddItemDialog dialog;
        int attempts = 0;
        // The receiver runs inside the dialog's emit and reports failure by calling back into it.
        // The first attempt fails this way; the second reports nothing, which the dialog takes as
        // success.
        connect(&dialog, &AddItemDialog::item_created, &dialog, [&] {
            if (++attempts == 1)
                dialog.show_save_error(strings::ERR_SAVE_ITEM);
        });
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        dialog.title_field()->setText("Traits");
        dialog.notes_field()->setPlainText("notes");
        AlertRecorder alerts;
        dialog.submit_button()->click();
        QVERIFY(dialog.isVisible());
        QVERIFY(dialog.error_line()->isVisible());
        QCOMPARE(dialog.error_line()->text(), locale_service::tr(strings::ERR_SAVE_ITEM));
        // Comparing the whole list also checks that the message is announced just once.
        QCOMPARE(alerts.spoken(), QStringList{locale_service::tr(strings::ERR_SAVE_ITEM)});
        // The failure belongs to the save, so the title must not be marked as the faulty field.
        QVERIFY(!dialog.title_in_error());
        QCOMPARE(dialog.title_field()->text(), QString("Traits"));
        QCOMPARE(dialog.notes_field()->toPlainText(), QString("notes"));

        // The error survives a language switch in its own words.
        locale_service::set_locale("de");
        // The same line otherwise holds the missing-title message, so retranslation has to follow
        // the error being shown rather than put that text back.
        QCOMPARE(dialog.error_line()->text(), locale_service::tr(strings::ERR_SAVE_ITEM));
        locale_service::set_locale("en");

        // Submitted again without retyping, so a failed attempt must leave the button usable and
        // the input in place.
        dialog.submit_button()->click();
        QCOMPARE(attempts, 2);
        QVERIFY(!dialog.isVisible());
        QCOMPARE(dialog.result(), int(QDialog::Accepted));
    }

    void texts_follow_the_language_data() {
        QTest::addColumn<QString>("code");
        QTest::newRow("german") << "de";
        QTest::newRow("arabic") << "ar";
    }

    void texts_follow_the_language() {
        QFETCH(QString, code);
        AddItemDialog dialog;
        // Taken before the switch, so the existing dialog has to update its texts in place rather
        // than pick them up at construction.
        const QString english_title = dialog.windowTitle();
        locale_service::set_locale(code);
        // Hides QObject::tr inside this slot, so the lookups below go through the locale service.
        const auto tr = [](const char* key) { return locale_service::tr(key); };
        // Without this, a lookup that fell back to English would match an unchanged dialog and the
        // comparisons below would still pass.
        QVERIFY(dialog.windowTitle() != english_title);
        QCOMPARE(dialog.windowTitle(), tr(strings::DIALOG_ADD_ITEM_TITLE));
        QCOMPARE(dialog.title_bar()->title_label()->text(), tr(strings::DIALOG_ADD_ITEM_TITLE));
        QCOMPARE(dialog.title_field()->placeholderText(),
                 tr(strings::DIALOG_ITEM_TITLE_FIELD_HINT));
        QCOMPARE(dialog.notes_field()->placeholderText(),
                 tr(strings::DIALOG_ADD_ITEM_BODY_PLACEHOLDER));
        QCOMPARE(dialog.minutes_stepper()->suffix(), tr(strings::DIALOG_ADD_ITEM_TIME_SUFFIX));
        QCOMPARE(dialog.submit_button()->text(), tr(strings::DIALOG_BTN_ADD));
        QCOMPARE(dialog.cancel_button()->text(), tr(strings::DIALOG_BTN_CANCEL));
        // The error line carries this text before any error has been raised, and it has to be
        // translated too.
        QCOMPARE(dialog.error_line()->text(), tr(strings::VALIDATION_TITLE_REQUIRED));
        QStringList labels;
        // The captions are found by their text among the dialog's labels, at any depth. On
        // failure, QVERIFY2 prints the key whose translation was not found.
        for (const QLabel* label : dialog.findChildren<QLabel*>())
            labels.append(label->text());
        for (const char* key :
             {strings::DIALOG_ITEM_TITLE_FIELD_LABEL, strings::DIALOG_ITEM_NOTES_LABEL,
              strings::DIALOG_ITEM_TIME_LABEL, strings::DIALOG_ADD_ITEM_ORDER_LABEL})
            QVERIFY2(labels.contains(tr(key)), key);
    }
};

// Supplies main() with the QApplication that the widgets and qApp need. The moc include after it
// is required because the Q_OBJECT class is defined in a source file.
QTEST_MAIN(TestItemDialogs)
#include "test_item_dialogs.moc"
