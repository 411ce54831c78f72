/*
 * Opens ItemDetailDialog directly, without a controller, and checks its texts, colours, mark
 * button and task generation. Generating runs from the button through a worker to a fake HTTP
 * server, and from there to the Localbase tables and the task card. The backend and account last
 * for the whole run, while the fake server, topic and item are new for each test. The environment
 * variables have to be set before the button is clicked, and a response queued before the request
 * arrives.
 */
#include "views/dialogs/item_detail_dialog.h"

#include "app.h"
#include "db/client.h"
#include "db/repository.h"
#include "services/auth.h"
#include "services/locale_service.h"
#include "strings.h"
#include "support/alert_recorder.h"
#include "support/fake_http_server.h"
#include "support/label_probes.h"
#include "support/localbase_fixture.h"
#include "views/animated_controls.h"
#include "views/components.h"
#include "views/theme.h"

#include <QLabel>
#include <QPointer>
#include <QSignalSpy>
#include <QTest>

#include <nlohmann/json.hpp>

#include <memory>

namespace {

constexpr char MESSAGES_PATH[] = "/proxy/v1/messages";
// The task types as QString, so they can be used in data rows, compared and joined with other
// text.
const QString COMPREHENSION = QString::fromLatin1(TASK_TYPE_COMPREHENSION);
const QString PRACTICE = QString::fromLatin1(TASK_TYPE_PRACTICE_EXERCISE);

// The braces around "content" make an array that holds one object, the text block. delay_ms
// postpones the answer, so a test can act while a request is still running.
FakeHttpServer::Response ai_text(const QString& text, int delay_ms = 0) {
    const nlohmann::json body = {{"id", "msg_1"},
                                 {"type", "message"},
                                 {"role", "assistant"},
                                 {"content", {{{"type", "text"}, {"text", text.toStdString()}}}}};
    return {200, QByteArray::fromStdString(body.dump()), "application/json", {}, delay_ms};
}

// For tasks that are handed to the dialog for display. They have no row in the backend, so
// stored_tasks does not list them.
ComprehensionTask task_of(const QString& type, const QString& body) {
    ComprehensionTask task;
    task.item_id = 1;
    task.task_type = type;
    task.body = body;
    return task;
}

// Polishing comes first, because a widget that was never shown may not have its style and palette
// applied yet.
QColor text_color(QLabel* label) {
    label->ensurePolished();
    return label->palette().color(label->foregroundRole());
}

// Looks the colour up in the current theme, so the tests name a role and hold no colour values of
// their own.
QColor role(const char* key) {
    return theme::to_color(theme::colors()[key]);
}

} // namespace

// Each test gets its own item, so stored_tasks starts out empty even though all tests write to the
// same tables.
class TestItemDetailDialog : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<LocalbaseFixture> m_backend;
    std::unique_ptr<FakeHttpServer> m_ai;
    RoadmapItem m_item;

    // The stored tasks of the test's item, oldest first, as "type: body".
    QStringList stored_tasks() const {
        QStringList rows;
        // Goes to the database by SQL and past the repository, so the rows are checked
        // independently of the code that wrote them. Ids rise with each insert, which gives the
        // oldest first.
        for (const auto& row :
             m_backend->sql("select task_type, body from comprehension_tasks where item_id = $1 "
                            "order by id",
                            {QString::number(*m_item.id)}))
            rows.append(QString::fromStdString(row["task_type"].get<std::string>() + ": " +
                                               row["body"].get<std::string>()));
        return rows;
    }

private slots:
    void initTestCase() {
        m_backend = std::make_unique<LocalbaseFixture>();
        QVERIFY2(m_backend->ok(), qPrintable(m_backend->error()));
        client::override_settings_for_tests(m_backend->url(), m_backend->anon_key());
        QVERIFY(auth::sign_up("reader@example.com", "secret-pw", "Reader"));
    }

    // The environment is set again each time because a test may remove the key or point the
    // address elsewhere. A new fake server also starts with no recorded requests.
    void init() {
        locale_service::set_locale("en");
        m_ai = std::make_unique<FakeHttpServer>();
        QVERIFY(m_ai->ok());
        qputenv("ANTHROPIC_API_KEY", "sk-test-key");
        qputenv("ANTHROPIC_BASE_URL", (m_ai->url() + "/proxy/").toUtf8());
        const Topic topic = repository::create_topic("Rust");
        m_item = repository::create_roadmap_item(*topic.id, "Ownership", "Moves and copies", 0, 25);
    }

    void cleanup() { m_ai.reset(); }

    void reading_text_data() {
        QTest::addColumn<QString>("body");
        QTest::addColumn<QString>("shown");
        QTest::addColumn<bool>("muted");
        QTest::newRow("empty") << "" << locale_service::tr(strings::DIALOG_ITEM_DETAIL_NO_READING)
                               << true;
        // Nothing but white space counts as empty and gets the muted hint, the same as no text at
        // all.
        QTest::newRow("blank") << " \n\t\n"
                               << locale_service::tr(strings::DIALOG_ITEM_DETAIL_NO_READING)
                               << true;
        // Only the outer white space goes; the blank line between the two paragraphs stays.
        QTest::newRow("blank lines around") << "\n\n  Moves\n\nCopies \n\n"
                                            << "Moves\n\nCopies" << false;
    }

    void reading_text() {
        QFETCH(QString, body);
        QFETCH(QString, shown);
        QFETCH(bool, muted);
        RoadmapItem item = m_item;
        item.body = body;
        // The two empty values stand for no stored comprehension task and no stored practice task.
        ItemDetailDialog dialog(item, std::nullopt, std::nullopt);
        QCOMPARE(dialog.reading_label()->text(), shown);
        QCOMPARE(text_color(dialog.reading_label()),
                 role(muted ? "on_surface_variant" : "on_surface"));
        QCOMPARE(dialog.windowTitle(), QString("Ownership"));
        QCOMPARE(dialog.width(), 560);
        QCOMPARE(dialog.card()->objectName(), QString("ItemDetailCard"));
        QCOMPARE(dialog.time_chip()->minutes(), 25);
    }

    // Notes, tasks and the title are the user's or the assistant's text: tags are shown, and a
    // note whose first line holds one keeps its line breaks.
    void texts_show_as_written() {
        RoadmapItem item = m_item;
        item.title = "The <p> tag";
        // A QLabel that guesses its format takes text with a tag in the first line for rich text,
        // which swallows line breaks. The tag is therefore in the first line, with two more lines
        // after it.
        item.body = "Use <b> for bold\nthen a second line\nand a third";
        const QString task = "Why does <i> slant?\nExplain.";
        ItemDetailDialog dialog(item, task_of(COMPREHENSION, task), task_of(PRACTICE, "a < b > c"));
        dialog.show();
        QVERIFY(lays_out_as_plain_text(*dialog.title_bar()->title_label(), item.title));
        QVERIFY(lays_out_as_plain_text(*dialog.reading_label(), item.body));
        QVERIFY(lays_out_as_plain_text(*dialog.task_label(COMPREHENSION), task));
        QVERIFY(lays_out_as_plain_text(*dialog.task_label(PRACTICE), "a < b > c"));
    }

    // A null string means that there is no task, while "   " is a task with a blank body. Both
    // have to give the same hint.
    void task_cards_data() {
        QTest::addColumn<QString>("exercise");
        QTest::addColumn<QString>("shown");
        QTest::addColumn<bool>("filled");
        QTest::newRow("none") << QString()
                              << locale_service::tr(strings::DIALOG_ITEM_DETAIL_NO_EXERCISE)
                              << false;
        QTest::newRow("spaces only")
            << "   " << locale_service::tr(strings::DIALOG_ITEM_DETAIL_NO_EXERCISE) << false;
        QTest::newRow("text") << "  Why move?  "
                              << "Why move?" << true;
    }

    void task_cards() {
        QFETCH(QString, exercise);
        QFETCH(QString, shown);
        QFETCH(bool, filled);
        // Only null becomes an empty optional, so the blank text does reach the dialog as a task.
        const auto task =
            exercise.isNull() ? std::nullopt : std::optional(task_of(COMPREHENSION, exercise));
        // The practice card is filled in every row and must look the same whatever the other card
        // holds.
        ItemDetailDialog dialog(m_item, task, task_of(PRACTICE, "Write a function"));
        QCOMPARE(dialog.task_label(COMPREHENSION)->text(), shown);
        QCOMPARE(text_color(dialog.task_label(COMPREHENSION)),
                 role(filled ? "on_primary_container" : "on_surface_variant"));
        QCOMPARE(dialog.task_label(PRACTICE)->text(), QString("Write a function"));
        QCOMPARE(text_color(dialog.task_label(PRACTICE)), role("on_primary_container"));
    }

    void mark_twice_reports_each_state_and_stays_open() {
        ItemDetailDialog dialog(m_item, std::nullopt, std::nullopt);
        dialog.show();
        // Created before the first click, so that both reports are recorded: true for the first
        // click, false for the second.
        QSignalSpy toggled(&dialog, &ItemDetailDialog::read_toggled);
        QCOMPARE(dialog.mark_button()->text(), locale_service::tr(strings::DIALOG_BTN_MARK_READ));
        QCOMPARE(dialog.status_chip()->variant(), QString("to-do"));
        dialog.mark_button()->click();
        QCOMPARE(dialog.status_chip()->variant(), QString("done"));
        QCOMPARE(dialog.mark_button()->text(), locale_service::tr(strings::DIALOG_BTN_MARK_UNREAD));
        dialog.mark_button()->click();
        QCOMPARE(toggled.count(), 2);
        QCOMPARE(toggled.at(0).at(0).toBool(), true);
        QCOMPARE(toggled.at(1).at(0).toBool(), false);
        QCOMPARE(dialog.status_chip()->variant(), QString("to-do"));
        QCOMPARE(dialog.mark_button()->text(), locale_service::tr(strings::DIALOG_BTN_MARK_READ));
        QVERIFY(dialog.isVisible());

        // A state put back from outside changes the look and reports nothing.
        dialog.set_done(true);
        // If set_done emitted the signal, putting back a refused mark would be reported as a new
        // one.
        QCOMPARE(dialog.status_chip()->variant(), QString("done"));
        QCOMPARE(toggled.count(), 2);
    }

    void generated_task_replaces_the_card_and_adds_a_row_data() {
        QTest::addColumn<QString>("type");
        QTest::newRow("comprehension") << COMPREHENSION;
        QTest::newRow("practice") << PRACTICE;
    }

    void generated_task_replaces_the_card_and_adds_a_row() {
        QFETCH(QString, type);
        const ComprehensionTask old = repository::create_task(*m_item.id, "Old task", type);
        // The old task goes into the slot of its type and the other slot stays empty, so one test
        // body serves both types.
        ItemDetailDialog dialog(m_item, type == COMPREHENSION ? std::optional(old) : std::nullopt,
                                type == PRACTICE ? std::optional(old) : std::nullopt);
        m_ai->enqueue(MESSAGES_PATH, ai_text("  New task text \n"));
        Md3TextButton* button = dialog.generate_button(type);
        button->click();
        // Holds as soon as the click returns. The disabled button keeps a second click from
        // starting another generation.
        QVERIFY(button->is_loading());
        QVERIFY(!button->isEnabled());
        // Runs the event loop until the worker has reported back; the fake server's answer is
        // processed in that time.
        QTRY_VERIFY(!button->is_loading());
        QVERIFY(button->isEnabled());
        QCOMPARE(dialog.task_label(type)->text(), QString("New task text"));
        QCOMPARE(text_color(dialog.task_label(type)), role("on_primary_container"));
        QVERIFY(dialog.generated(type));
        QVERIFY(dialog.error_line()->isHidden());
        // The old row is kept and a new one added after it. The text is trimmed before it is
        // stored, not just for display: "  New task text \n" becomes "New task text".
        QCOMPARE(stored_tasks(), (QStringList{type + ": Old task", type + ": New task text"}));
        const auto requests = m_ai->requests();
        QCOMPARE(requests.size(), 1);
        QVERIFY(requests.first().body.contains("Item title: Ownership"));
    }

    // The reader can go while its worker runs: the worker finishes, stores and deletes itself.
    void closing_during_generation() {
        // Held by pointer so that the dialog can be destroyed in the middle of the test.
        auto dialog = std::make_unique<ItemDetailDialog>(m_item, std::nullopt, std::nullopt);
        dialog->show();
        // The 700 ms keep the worker busy while the dialog is closed and destroyed and the checks
        // below are made.
        m_ai->enqueue(MESSAGES_PATH, ai_text("Late task", 700));
        dialog->generate_button(COMPREHENSION)->click();
        // A QPointer turns null when the worker is deleted, so it can be looked at safely after
        // the dialog has gone.
        QPointer<TaskGenerationWorker> worker = dialog->worker(COMPREHENSION);
        QVERIFY(worker);
        QVERIFY(worker->isRunning());
        dialog->reject();
        dialog.reset();
        QVERIFY(worker);
        // Quitting now would wait for it.
        QVERIFY(!app::wait_for_orphans(std::chrono::milliseconds(0)));
        // The row is read right after this, so the worker has to store the task before it is
        // deleted.
        QTRY_VERIFY(worker.isNull());
        QCOMPARE(stored_tasks(), QStringList{COMPREHENSION + ": Late task"});
    }

    // The last column counts the requests that reach the fake server. Without a key none is sent,
    // and the unreachable address leads past it. With a deleted item the answer does arrive and
    // only storing it fails.
    void failed_generation_shows_its_message_data() {
        QTest::addColumn<QString>("failure");
        QTest::addColumn<QString>("key");
        QTest::addColumn<int>("requests");
        QTest::newRow("refused by the service")
            << "refused" << QString(strings::ERR_GENERATE_EXERCISE) << 1;
        QTest::newRow("no key") << "no key" << QString(strings::ERR_AI_NOT_CONFIGURED) << 0;
        QTest::newRow("service unreachable")
            << "unreachable" << QString(strings::ERR_AI_UNREACHABLE) << 0;
        QTest::newRow("item deleted meanwhile")
            << "deleted" << QString(strings::ERR_SAVE_EXERCISE) << 1;
    }

    // The error line names the failure in the user's language; the exception's English text
    // (the service's answer, the database's message) stays in the log.
    void failed_generation_shows_its_message() {
        QFETCH(QString, failure);
        QFETCH(QString, key);
        QFETCH(int, requests);
        const FakeHttpServer::Response refusal = {
            400,
            R"({"type":"error","error":{"message":"bad request"}})",
            "application/json",
            {},
            0};
        if (failure == "refused")
            m_ai->enqueue(MESSAGES_PATH, refusal);
        else if (failure == "no key")
            qunsetenv("ANTHROPIC_API_KEY");
        else if (failure == "unreachable")
            qputenv("ANTHROPIC_BASE_URL", "http://127.0.0.1:1/proxy/");
        if (failure == "deleted") {
            m_ai->enqueue(MESSAGES_PATH, ai_text("Never stored"));
            // m_item still carries the id of the deleted row, so the dialog opens as usual and the
            // failure comes only when the task is stored.
            repository::delete_roadmap_item(*m_item.id);
        }
        locale_service::set_locale("de");
        ItemDetailDialog dialog(m_item, task_of(COMPREHENSION, "Kept"), std::nullopt);
        dialog.show();
        Md3TextButton* button = dialog.generate_button(COMPREHENSION);
        // Has to exist before the click, or the announcement of the error would be missed.
        AlertRecorder alerts;
        button->click();
        QTRY_VERIFY(!button->is_loading());
        QVERIFY(button->isEnabled());
        QCOMPARE(button->text(), locale_service::tr(strings::DIALOG_BTN_GENERATE_TASK));
        QVERIFY(dialog.error_line()->isVisible());
        QCOMPARE(dialog.error_line()->text(), locale_service::tr(key));
        QCOMPARE(alerts.spoken(), QStringList{locale_service::tr(key)});
        // The text must differ from the key itself, so a lookup that merely hands the key back
        // does not pass.
        QVERIFY(dialog.error_line()->text() != QString(key));
        QCOMPARE(dialog.task_label(COMPREHENSION)->text(), QString("Kept"));
        QVERIFY(!dialog.generated(COMPREHENSION));
        QCOMPARE(m_ai->requests().size(), requests);
        // "Kept" was only handed to the dialog and never stored, so any row here would come from
        // the failed generation.
        QVERIFY(stored_tasks().isEmpty());
        // The item is gone, so storing would fail on a second try as well.
        if (failure == "deleted")
            return;

        // The button is usable again: a second try goes through.
        qputenv("ANTHROPIC_API_KEY", "sk-test-key");
        qputenv("ANTHROPIC_BASE_URL", (m_ai->url() + "/proxy/").toUtf8());
        m_ai->enqueue(MESSAGES_PATH, ai_text("Second try"));
        button->click();
        // The old message goes away with the click, before the new answer is there.
        QVERIFY(dialog.error_line()->isHidden());
        QTRY_COMPARE(dialog.task_label(COMPREHENSION)->text(), QString("Second try"));
    }

    void unsaved_item_shows_but_does_not_store() {
        // Counts the whole table, because a draft has no id by which its rows could be found.
        const auto count = [this] {
            return m_backend->sql("select count(*) as n from comprehension_tasks")[0]["n"]
                .get<int>();
        };
        const int before = count();
        RoadmapItem draft = m_item;
        // Without an id there is no item that a task could belong to; the rest of the draft is a
        // normal item.
        draft.id.reset();
        ItemDetailDialog dialog(draft, std::nullopt, std::nullopt);
        m_ai->enqueue(MESSAGES_PATH, ai_text("Draft task"));
        dialog.generate_button(PRACTICE)->click();
        QTRY_COMPARE(dialog.task_label(PRACTICE)->text(), QString("Draft task"));
        // The count is taken once the generation has ended, so a row written by it would be
        // included.
        QTRY_VERIFY(!dialog.generate_button(PRACTICE)->is_loading());
        QCOMPARE(count(), before);
    }

    // Two dialogs are needed: the first has one filled and one empty task card, the second an
    // empty reading text. Both exist before the switch, so the new language has to reach dialogs
    // that are already built.
    void language_switch_changes_only_empty_texts() {
        ItemDetailDialog dialog(m_item, task_of(COMPREHENSION, "Has text"), std::nullopt);
        RoadmapItem no_body = m_item;
        no_body.body.clear();
        ItemDetailDialog empty(no_body, std::nullopt, std::nullopt);
        const QString english_practice = dialog.task_label(PRACTICE)->text();
        locale_service::set_locale("de");
        // Makes sure that the hint really changed; if both languages had the same text, the
        // comparison after it would prove nothing.
        QVERIFY(dialog.task_label(PRACTICE)->text() != english_practice);
        QCOMPARE(dialog.task_label(PRACTICE)->text(),
                 locale_service::tr(strings::DIALOG_ITEM_DETAIL_NO_PRACTICE));
        QCOMPARE(dialog.task_label(COMPREHENSION)->text(), QString("Has text"));
        QCOMPARE(dialog.reading_label()->text(), QString("Moves and copies"));
        QCOMPARE(empty.reading_label()->text(),
                 locale_service::tr(strings::DIALOG_ITEM_DETAIL_NO_READING));
        QCOMPARE(dialog.mark_button()->text(), locale_service::tr(strings::DIALOG_BTN_MARK_READ));
        QCOMPARE(dialog.generate_button(PRACTICE)->text(),
                 locale_service::tr(strings::DIALOG_BTN_GENERATE_PRACTICE));
        QCOMPARE(dialog.close_button()->text(), locale_service::tr(strings::DIALOG_BTN_CLOSE));
        QCOMPARE(dialog.windowTitle(), QString("Ownership"));
    }
};

// The private slots run in the order they are declared, with init and cleanup around each data
// row, so every row has its own item and fake server.
QTEST_MAIN(TestItemDetailDialog)
#include "test_item_detail_dialog.moc"
