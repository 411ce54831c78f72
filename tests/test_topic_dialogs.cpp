/*
 * Drives the add and edit topic dialogs through their accessors with simulated clicks and keys,
 * then checks the widget states, the texts and the signals that come out. Small helpers build a
 * sample topic, read back chips and swatches, and bring a dialog forward with one field focused.
 * Each test builds its own dialogs, so the state carried from one test to the next is the locale,
 * which init() resets. Spies record only what is emitted after they are constructed, so they are
 * set up before the action under test. Slots ending in _data supply the rows for the test of the
 * same name.
 */
#include "views/dialogs/add_topic_dialog.h"
#include "views/dialogs/edit_topic_dialog.h"

#include "services/locale_service.h"
#include "strings.h"
#include "support/alert_recorder.h"
#include "views/animated_controls.h"
#include "views/components.h"
#include "views/theme.h"

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>

namespace {

// The id makes the sample look like a stored topic, which is what the edit dialog takes. Name and
// description are fixed, so the tests can compare against "Rust" and "Systems language";
// std::nullopt stands for no category.
Topic topic_with(const QString& color, const std::optional<QString>& category) {
    Topic topic{"Rust", "Systems language", color, category};
    topic.id = 3;
    return topic;
}

// Keeps the order in which the dialog returns its chips, so first() is the first chip offered.
// Without chips the list is empty, not an error.
QStringList chip_texts(const TopicFormDialog& dialog) {
    QStringList texts;
    for (const QPushButton* chip : dialog.suggestion_chips())
        texts.append(chip->text());
    return texts;
}

// Counting shows both ways a selection can go wrong: 2 when an old swatch stays marked after a
// click, 0 when none is marked.
int selected_swatches(const TopicFormDialog& dialog) {
    int count = 0;
    for (const ColorSwatch* swatch : dialog.swatches())
        count += swatch->is_selected() ? 1 : 0;
    return count;
}

// Focus comes last because a field only becomes QApplication::focusWidget() once its window is
// active, and the key tests depend on that. The parameter is a plain QDialog so that both dialog
// classes fit.
void show_and_focus(QDialog& dialog, QWidget* field) {
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    dialog.activateWindow();
    field->setFocus();
}

} // namespace

class TestTopicDialogs : public QObject {
    Q_OBJECT

private slots:
    // Qt Test calls init() before each test function and each data row, so the language set by
    // texts_follow_the_language does not reach tests that expect English.
    void init() { locale_service::set_locale("en"); }

    // Neither dialog is shown here. The checks therefore use isHidden(), which reports a child's
    // own hidden state; isVisible() would be false for any child of an unshown dialog and prove
    // nothing.
    void layout_and_texts() {
        AddTopicDialog add;
        QCOMPARE(add.width(), 520);
        QVERIFY(add.isModal());
        QVERIFY(add.windowFlags() & Qt::FramelessWindowHint);
        QCOMPARE(add.card()->objectName(), QString("AddTopicCard"));
        QCOMPARE(add.windowTitle(), locale_service::tr(strings::DIALOG_ADD_TOPIC_TITLE));
        QCOMPARE(add.title_bar()->title_label()->text(), add.windowTitle());
        QCOMPARE(add.name_field()->placeholderText(),
                 locale_service::tr(strings::DIALOG_ADD_TOPIC_NAME_HINT));
        QCOMPARE(add.description_field()->placeholderText(),
                 locale_service::tr(strings::DIALOG_ADD_TOPIC_DESC_HINT));
        QCOMPARE(add.name_field()->height(), 44);
        QCOMPARE(add.description_field()->height(), 88);
        QCOMPARE(add.category_picker()->height(), 40);
        // Ten entries are the "no category" entry at index 0 followed by nine categories.
        QCOMPARE(add.category_picker()->count(), 10);
        QCOMPARE(add.category_picker()->currentIndex(), 0);
        QCOMPARE(add.category_picker()->itemText(0),
                 locale_service::tr(strings::DIALOG_ADD_TOPIC_NO_CATEGORY));
        QCOMPARE(add.category_picker()->itemText(5), QString("Languages"));
        QVERIFY(add.suggestion_strip()->isHidden());
        QCOMPARE(add.swatches().size(), 6);
        QCOMPARE(add.swatches().first()->toolTip(), locale_service::tr(strings::COLOR_NAME_BLUE));
        QCOMPARE(add.selected_color(), QString("#1A73E8"));
        QVERIFY(add.swatches().first()->is_selected());
        // Together with the line before, this proves that the first preset is marked and no other
        // one is.
        QCOMPARE(selected_swatches(add), 1);
        QVERIFY(!add.ai_switch()->isChecked());
        QVERIFY(add.error_line()->isHidden());
        QCOMPARE(add.submit_button()->text(), locale_service::tr(strings::DIALOG_BTN_CREATE));
        QVERIFY(add.submit_button()->isDefault());
        // The name starts empty, so there is nothing to submit yet.
        QVERIFY(!add.submit_button()->isEnabled());

        // The values are chosen to differ from the add dialog's defaults: the colour is the second
        // preset, not the first, and the category is a stored key that the picker has to turn into
        // the label "Languages".
        EditTopicDialog edit(topic_with("#EA4335", QString("languages")));
        QCOMPARE(edit.card()->objectName(), QString("EditTopicCard"));
        QCOMPARE(edit.windowTitle(), locale_service::tr(strings::DIALOG_EDIT_TOPIC_TITLE));
        QCOMPARE(edit.name_field()->text(), QString("Rust"));
        QVERIFY(edit.name_field()->placeholderText().isEmpty());
        QCOMPARE(edit.description_field()->toPlainText(), QString("Systems language"));
        QCOMPARE(edit.category_picker()->currentText(), QString("Languages"));
        // The chips come from the stored category during construction; nothing has touched the
        // picker yet.
        QCOMPARE(chip_texts(edit).size(), 6);
        QVERIFY(!edit.suggestion_strip()->isHidden());
        QVERIFY(edit.swatches().at(1)->is_selected());
        QCOMPARE(selected_swatches(edit), 1);
        QCOMPARE(edit.submit_button()->text(), locale_service::tr(strings::DIALOG_BTN_SAVE));
        // The name is already filled in, so saving is possible without any edit.
        QVERIFY(edit.submit_button()->isEnabled());
    }

    // The chosen swatch is drawn with a white border inside a ring of its own colour.
    void chosen_swatch_has_a_ring() {
        // Picks the second swatch because the first is selected from the start; a click that did
        // nothing would leave the colour at "#1A73E8".
        AddTopicDialog dialog;
        ColorSwatch* red = dialog.swatches().at(1);
        QTest::mouseClick(red, Qt::LeftButton);
        QCOMPARE(dialog.selected_color(), QString("#EA4335"));
        QCOMPARE(selected_swatches(dialog), 1);
        // grab() renders a widget into a pixmap by itself, so the dialog need not be on screen for
        // the colours to be read.
        const QImage chosen = red->grab().toImage();
        const QImage other = dialog.swatches().at(2)->grab().toImage();
        const int middle = ColorSwatch::SIZE / 2;
        // Ring, white border, colour, going inwards along the middle row.
        QCOMPARE(chosen.pixelColor(1, middle).name(), QString("#ea4335"));
        QCOMPARE(chosen.pixelColor(4, middle).name(), QString("#ffffff"));
        QCOMPARE(chosen.pixelColor(middle, middle).name(), QString("#ea4335"));
        // At the same x = 1 an unselected swatch must not show its own colour, which ties the ring
        // to the selection. The middle pixel after it shows that the swatch is still filled.
        QVERIFY(other.pixelColor(1, middle).name() != QString("#34a853"));
        QCOMPARE(other.pixelColor(middle, middle).name(), QString("#34a853"));
    }

    // Whitespace alone counts as no name, while " a " has something left after trimming. Emptying
    // the field again only disables the button; the error line is left for a real attempt to
    // submit.
    void blank_name_keeps_submit_disabled() {
        AddTopicDialog dialog;
        dialog.name_field()->setText("   \t ");
        QVERIFY(!dialog.submit_button()->isEnabled());
        dialog.name_field()->setText(" a ");
        QVERIFY(dialog.submit_button()->isEnabled());
        dialog.name_field()->clear();
        QVERIFY(!dialog.submit_button()->isEnabled());
        QVERIFY(dialog.error_line()->isHidden());
    }

    // A chip overwrites what was typed: "Spa" becomes "Spanish", not "SpaSpanish". The new text
    // must pass through the same checks as typing, so the button is enabled and an error goes
    // away.
    void a_chip_replaces_the_name() {
        AddTopicDialog dialog;
        dialog.name_field()->setText("Spa");
        // findData() searches by the stored key rather than the visible label, so the test does
        // not depend on where the entry stands in the list.
        dialog.category_picker()->setCurrentIndex(dialog.category_picker()->findData("languages"));
        QCOMPARE(chip_texts(dialog).first(), QString("Spanish"));
        dialog.suggestion_chips().first()->click();
        QCOMPARE(dialog.name_field()->text(), QString("Spanish"));
        QVERIFY(dialog.submit_button()->isEnabled());

        // From the error state as well.
        dialog.name_field()->clear();
        // With an empty name the submit button is disabled, so a click cannot bring up the error.
        // Return in the focused field can, and that needs a window that is really shown.
        show_and_focus(dialog, dialog.name_field());
        QTest::keyClick(dialog.name_field(), Qt::Key_Return);
        QVERIFY(dialog.name_in_error());
        // Takes the second chip, so that the name can't be mistaken for the one left by the first
        // half of the test.
        dialog.suggestion_chips().at(1)->click();
        QCOMPARE(dialog.name_field()->text(), QString("French"));
        QVERIFY(!dialog.name_in_error());
        QVERIFY(dialog.error_line()->isHidden());
    }

    void the_strip_follows_the_picker() {
        AddTopicDialog dialog;
        // Shown first, because isVisible() needs visible ancestors and the scroll range exists
        // only after layout has run.
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        QComboBox* picker = dialog.category_picker();
        picker->setCurrentIndex(picker->findData("computer_science"));
        QCOMPARE(chip_texts(dialog).size(), 8);
        QVERIFY(dialog.suggestion_strip()->isVisible());
        QCOMPARE(dialog.suggestion_strip()->height(), 40);
        // Eight names are wider than the card: the strip scrolls sideways.
        QTRY_VERIFY(dialog.suggestion_strip()->horizontalScrollBar()->maximum() > 0);
        // Going back to "no category" must remove the chips as well as hide the strip, so both are
        // checked.
        picker->setCurrentIndex(0);
        QVERIFY(chip_texts(dialog).isEmpty());
        QVERIFY(!dialog.suggestion_strip()->isVisible());
    }

    // A swatch of -1 leaves the default colour alone and an empty category selects index 0. The
    // expected list follows the signal's argument order: name, description, colour, category, AI.
    void values_are_emitted_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("description");
        QTest::addColumn<int>("swatch");
        QTest::addColumn<QString>("category");
        QTest::addColumn<bool>("ai");
        QTest::addColumn<QVariantList>("expected");
        // The blanks around "Rust" must be gone in the signal. An untouched colour is reported as
        // the default preset, and no category as an empty string.
        QTest::newRow("defaults, no category")
            << "  Rust  "
            << "" << -1 << "" << false << QVariantList{"Rust", "", "#1A73E8", "", false};
        // Swatch 5 is the last of the six and stands for "#9C27B0". Line breaks and spaces around
        // the description are trimmed just like those around the name.
        QTest::newRow("colour, category, AI")
            << "Go"
            << "\n  Concurrency  \n"
            << 5 << "computer_science" << true
            << QVariantList{"Go", "Concurrency", "#9C27B0", "computer_science", true};
    }

    void values_are_emitted() {
        QFETCH(QString, name);
        QFETCH(QString, description);
        QFETCH(int, swatch);
        QFETCH(QString, category);
        QFETCH(bool, ai);
        QFETCH(QVariantList, expected);
        AddTopicDialog dialog;
        QSignalSpy created(&dialog, &AddTopicDialog::topic_created);
        dialog.name_field()->setText(name);
        dialog.description_field()->setPlainText(description);
        if (swatch >= 0)
            dialog.swatches().at(swatch)->click();
        // The empty string is mapped to index 0 by hand rather than looked up, so the row does not
        // rely on what data the "no category" entry carries.
        dialog.category_picker()->setCurrentIndex(
            category.isEmpty() ? 0 : dialog.category_picker()->findData(category));
        if (ai)
            QTest::mouseClick(dialog.ai_switch(), Qt::LeftButton);
        dialog.submit_button()->click();
        // Checked before first(), which must not be called on an empty spy. It also catches a
        // click that submits twice.
        QCOMPARE(created.count(), 1);
        // Compares the whole argument list at once, so the order of the five values is part of the
        // check.
        QCOMPARE(created.first(), expected);
        QCOMPARE(dialog.result(), int(QDialog::Accepted));
    }

    // A colour that is no preset marks no swatch and goes back as it was; a click replaces it.
    void a_foreign_colour_is_kept() {
        // "#123456" is none of the six presets. The missing category must leave the picker at
        // index 0 and the strip hidden.
        EditTopicDialog dialog(topic_with("#123456", std::nullopt));
        QSignalSpy updated(&dialog, &EditTopicDialog::topic_updated);
        QCOMPARE(selected_swatches(dialog), 0);
        QCOMPARE(dialog.category_picker()->currentIndex(), 0);
        QVERIFY(dialog.suggestion_strip()->isHidden());
        // Saves with nothing edited, so the four values must come back just as they went in, with
        // std::nullopt reported as an empty string.
        dialog.submit_button()->click();
        QCOMPARE(updated.count(), 1);
        QCOMPARE(updated.first(), (QVariantList{"Rust", "Systems language", "#123456", ""}));

        // A fresh dialog is used because the first one has already been submitted.
        EditTopicDialog changed(topic_with("#123456", std::nullopt));
        QSignalSpy changed_spy(&changed, &EditTopicDialog::topic_updated);
        changed.swatches().at(2)->click();
        changed.submit_button()->click();
        // Argument 2 is the colour; swatch 2 is the third preset.
        QCOMPARE(changed_spy.first().at(2).toString(), QString("#34A853"));
    }

    // A category the picker does not know survives a save that leaves the picker alone.
    void an_unknown_category_is_kept_data() {
        // The picked column holds three kinds of value: "-" leaves the picker alone, "" chooses
        // "no category" by hand, and anything else is a key to look up. The first two both end at
        // index 0 but must report different results.
        QTest::addColumn<QString>("picked");
        QTest::addColumn<QString>("reported");
        QTest::newRow("picker untouched") << "-"
                                          << "woodworking";
        QTest::newRow("picked another") << "science"
                                        << "science";
        QTest::newRow("picked none") << ""
                                     << "";
    }

    void an_unknown_category_is_kept() {
        QFETCH(QString, picked);
        QFETCH(QString, reported);
        EditTopicDialog dialog(topic_with("#1A73E8", QString("woodworking")));
        // An unknown key has no entry to select, so the picker shows "no category" although the
        // topic has one.
        QCOMPARE(dialog.category_picker()->currentIndex(), 0);
        QSignalSpy updated(&dialog, &EditTopicDialog::topic_updated);
        QComboBox* picker = dialog.category_picker();
        // The picker is already at 0, and setting the same index again would not emit a change.
        // Moving to 1 and back makes it a real choice of "no category", so "" is reported instead
        // of "woodworking".
        if (picked.isEmpty()) {
            picker->setCurrentIndex(1);
            picker->setCurrentIndex(0);
        } else if (picked != "-") {
            picker->setCurrentIndex(picker->findData(picked));
        }
        // Changes the colour, so the save carries an edit that has nothing to do with the
        // category.
        dialog.swatches().at(3)->click();
        dialog.submit_button()->click();
        QCOMPARE(updated.count(), 1);
        QCOMPARE(updated.first().at(3).toString(), reported);
    }

    // Each case sits in its own block, so its dialog is destroyed before the next one is shown and
    // asks for focus.
    void return_in_the_add_dialog() {
        {
            AddTopicDialog dialog;
            QSignalSpy created(&dialog, &AddTopicDialog::topic_created);
            show_and_focus(dialog, dialog.name_field());
            AlertRecorder alerts;
            QTest::keyClick(dialog.name_field(), Qt::Key_Return);
            QVERIFY(dialog.isVisible());
            QCOMPARE(created.count(), 0);
            QVERIFY(dialog.error_line()->isVisible());
            // Comparing with a one-element list means the message has to be announced exactly
            // once, not merely appear in the error line.
            QCOMPARE(alerts.spoken(),
                     QStringList{locale_service::tr(strings::VALIDATION_NAME_REQUIRED)});
            QVERIFY(dialog.name_in_error());
            // Focus stays in the faulty field, so the user can type the missing name straight
            // away.
            QCOMPARE(QApplication::focusWidget(), dialog.name_field());
        }
        {
            AddTopicDialog dialog;
            QSignalSpy created(&dialog, &AddTopicDialog::topic_created);
            show_and_focus(dialog, dialog.name_field());
            // Types through key events rather than setText(), so the whole path from keyboard to
            // submit is covered.
            QTest::keyClicks(dialog.name_field(), "Rust");
            QTest::keyClick(dialog.name_field(), Qt::Key_Return);
            QCOMPARE(created.count(), 1);
            QVERIFY(!dialog.isVisible());
        }
        {
            // A plain Return in the description is a line break; Ctrl+Return submits.
            AddTopicDialog dialog;
            QSignalSpy created(&dialog, &AddTopicDialog::topic_created);
            // The name is set beforehand, so that a submit from the description is not stopped by
            // an empty name.
            dialog.name_field()->setText("Rust");
            show_and_focus(dialog, dialog.description_field());
            QTest::keyClicks(dialog.description_field(), "one");
            QTest::keyClick(dialog.description_field(), Qt::Key_Return);
            QTest::keyClicks(dialog.description_field(), "two");
            // Nothing has been emitted after the plain Return; the later count of 1 therefore
            // belongs to Ctrl+Return.
            QCOMPARE(created.count(), 0);
            QTest::keyClick(dialog.description_field(), Qt::Key_Return, Qt::ControlModifier);
            QCOMPARE(created.count(), 1);
            // The break inside the text is kept, since trimming touches only the two ends.
            QCOMPARE(created.first().at(1).toString(), QString("one\ntwo"));
        }
    }

    // The edit dialog treats an empty name differently from the add dialog: Return shows no error
    // and moves the focus on to the description. With a name present it saves, even if nothing was
    // changed.
    void return_in_the_edit_dialog() {
        {
            EditTopicDialog dialog(topic_with("#1A73E8", std::nullopt));
            QSignalSpy updated(&dialog, &EditTopicDialog::topic_updated);
            show_and_focus(dialog, dialog.name_field());
            dialog.name_field()->clear();
            QTest::keyClick(dialog.name_field(), Qt::Key_Return);
            QVERIFY(dialog.isVisible());
            QCOMPARE(updated.count(), 0);
            QVERIFY(dialog.error_line()->isHidden());
            QCOMPARE(QApplication::focusWidget(), dialog.description_field());
        }
        {
            EditTopicDialog dialog(topic_with("#1A73E8", std::nullopt));
            QSignalSpy updated(&dialog, &EditTopicDialog::topic_updated);
            show_and_focus(dialog, dialog.name_field());
            QTest::keyClick(dialog.name_field(), Qt::Key_Return);
            QCOMPARE(updated.count(), 1);
            QVERIFY(!dialog.isVisible());
        }
    }

    void closing_emits_nothing_data() {
        QTest::addColumn<QString>("how");
        QTest::newRow("escape") << "escape";
        QTest::newRow("cancel") << "cancel";
        QTest::newRow("close dot") << "close dot";
    }

    // The name is filled in so that a submit would be possible; if nothing is emitted, it is due
    // to the way of closing and not to a missing name.
    void closing_emits_nothing() {
        QFETCH(QString, how);
        AddTopicDialog dialog;
        QSignalSpy created(&dialog, &AddTopicDialog::topic_created);
        show_and_focus(dialog, dialog.name_field());
        dialog.name_field()->setText("Something");
        if (how == "escape")
            QTest::keyClick(dialog.name_field(), Qt::Key_Escape);
        else if (how == "cancel")
            dialog.cancel_button()->click();
        else
            dialog.title_bar()->close_button()->click();
        QVERIFY(!dialog.isVisible());
        // Rejected is also the result of a dialog that has not been closed yet, so the visibility
        // check above is what proves that it closed.
        QCOMPARE(dialog.result(), int(QDialog::Rejected));
        QCOMPARE(created.count(), 0);
    }

    // A receiver that could not store the topic keeps the dialog open with what was typed.
    void a_failed_save_keeps_the_dialog_open() {
        EditTopicDialog dialog(topic_with("#1A73E8", std::nullopt));
        int attempts = 0;
        // The receiver lives in the same thread, so it runs inside the emit and show_save_error()
        // is called before the dialog has finished submitting. Only the first attempt fails, which
        // lets the same dialog succeed on the second.
        connect(&dialog, &EditTopicDialog::topic_updated, &dialog, [&] {
            if (++attempts == 1)
                dialog.show_save_error(strings::ERR_SAVE_TOPIC);
        });
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        dialog.name_field()->setText("Rust 2");
        dialog.submit_button()->click();
        QVERIFY(dialog.isVisible());
        QCOMPARE(dialog.error_line()->text(), locale_service::tr(strings::ERR_SAVE_TOPIC));
        QVERIFY(dialog.error_line()->isVisible());
        // A failed save uses the same error line as a missing name but must not mark the name
        // field, as the name itself is fine.
        QVERIFY(!dialog.name_in_error());
        QCOMPARE(dialog.name_field()->text(), QString("Rust 2"));
        // The earlier failure must not stick: the second click emits again and, with no error
        // reported this time, the dialog closes as accepted.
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

    // The locale changes while the dialog already exists, so this covers the updating of live
    // widgets and not just the texts chosen at construction.
    void texts_follow_the_language() {
        QFETCH(QString, code);
        AddTopicDialog dialog;
        dialog.category_picker()->setCurrentIndex(dialog.category_picker()->findData("science"));
        // Kept to prove that the title really changed. Comparing with tr() alone would also pass
        // if set_locale() had no effect.
        const QString english_title = dialog.windowTitle();
        locale_service::set_locale(code);
        // Within this class a bare tr would mean QObject::tr; the lambda puts the locale service's
        // lookup in its place.
        const auto tr = [](const char* key) { return locale_service::tr(key); };
        QVERIFY(dialog.windowTitle() != english_title);
        QCOMPARE(dialog.windowTitle(), tr(strings::DIALOG_ADD_TOPIC_TITLE));
        QCOMPARE(dialog.title_bar()->title_label()->text(), tr(strings::DIALOG_ADD_TOPIC_TITLE));
        QCOMPARE(dialog.name_field()->placeholderText(), tr(strings::DIALOG_ADD_TOPIC_NAME_HINT));
        QCOMPARE(dialog.submit_button()->text(), tr(strings::DIALOG_BTN_CREATE));
        QCOMPARE(dialog.cancel_button()->text(), tr(strings::DIALOG_BTN_CANCEL));
        QCOMPARE(dialog.category_picker()->itemText(0), tr(strings::DIALOG_ADD_TOPIC_NO_CATEGORY));
        QCOMPARE(dialog.swatches().at(4)->toolTip(), tr(strings::COLOR_NAME_ORANGE));
        // Category labels and suggestions are fixed English texts.
        QCOMPARE(dialog.category_picker()->itemText(6), QString("Science"));
        QCOMPARE(chip_texts(dialog).first(), QString("Physics"));
        // Gathers the text of each label in the dialog and checks that every translated caption is
        // among them, wherever it is placed. The key is passed as the message, so a failure names
        // the missing caption.
        QStringList labels;
        for (const QLabel* label : dialog.findChildren<QLabel*>())
            labels.append(label->text());
        for (const char* key :
             {strings::DIALOG_ADD_TOPIC_NAME_LABEL, strings::DIALOG_ADD_TOPIC_DESC_LABEL,
              strings::DIALOG_ADD_TOPIC_COLOR_LABEL, strings::DIALOG_ADD_TOPIC_CATEGORY_LABEL,
              strings::DIALOG_ADD_TOPIC_AI_LABEL, strings::DIALOG_ADD_TOPIC_AI_DESC})
            QVERIFY2(labels.contains(tr(key)), key);
    }
};

// Supplies main() with a QApplication, which widgets need. The moc output is included after it
// because the Q_OBJECT class is declared in this .cpp file.
QTEST_MAIN(TestTopicDialogs)
#include "test_topic_dialogs.moc"
