/*
 * Holds the done items in review in a local map and derives from it today's queue, the counts in
 * the views and the cards of a session. Reads from the store or the backend replace the map
 * through show_read. Ticks and grades change it first and then go out as writes, with the former
 * item held so that a failed write can put it back. Both paths end in show_counts, which rebuilds
 * the queue and signals the change. m_changes ties them together: a read begun before a local
 * change is dropped and asked again from the store.
 */
#include "controllers/review_controller.h"

#include "db/repository.h"
#include "services/clock.h"
#include "services/locale_service.h"
#include "services/notification.h"
#include "services/outbox.h"
#include "services/reminder_scheduler.h"
#include "services/review_settings.h"
#include "services/workspace_cache.h"
#include "strings.h"
#include "views/home_view.h"
#include "views/items_panel.h"
#include "views/review/review_session_dialog.h"
#include "views/topic_list_widget.h"

#include <QLoggingCategory>
#include <QSet>
#include <QTimer>

#include <algorithm>
#include <limits>

namespace {

Q_LOGGING_CATEGORY(LOG, "quillmark.review_controller")

// The forecast on the home page looks a week ahead.
constexpr int FORECAST_DAYS = 7;
// Past midnight before the day is looked at again, so a timer that fires a little early does not
// see the old day.
constexpr qint64 AFTER_MIDNIGHT_MSECS = 1000;

// show_read dereferences the id of what this returns without a further check, so the id test has
// to stay.
QList<RoadmapItem> in_review(const QList<RoadmapItem>& items) {
    QList<RoadmapItem> reviewed;
    for (const RoadmapItem& item : items)
        if (item.is_done && item.review && item.id)
            reviewed.append(item);
    return reviewed;
}

} // namespace

// m_day is initialised through today(), which reads m_clock, so m_clock must stay declared before
// m_day in the class.
ReviewController::ReviewController(HomeView* home, TopicListWidget* topic_list,
                                   ItemsPanel* items_panel, QWidget* parent_widget,
                                   ErrorCallback on_error, scheduler::Scheduler& scheduler,
                                   data::DataService& data)
    : m_home(home), m_list(topic_list), m_panel(items_panel), m_parent(parent_widget),
      m_on_error(std::move(on_error)), m_scheduler(scheduler), m_data(data), m_clock(app_clock()),
      m_day(today()), m_day_timer(new QTimer(this)) {
    if (home)
        connect(home, &HomeView::review_requested, this, &ReviewController::start_session);
    // Back online: the backend's rows may hold reviews made elsewhere.
    connect(&m_data, &data::DataService::resynced, this, &ReviewController::refresh);
    m_day_timer->setSingleShot(true);
    connect(m_day_timer, &QTimer::timeout, this, &ReviewController::follow_day);
    // A clock moved by hand (tests) says so; it may be moved from any thread.
    m_clock_observer = m_clock.add_observer([this] {
        QMetaObject::invokeMethod(this, &ReviewController::follow_day, Qt::QueuedConnection);
    });
    // m_day was set just above, so this call normally does no more than arm the timer. The first
    // counts come from load_kept.
    follow_day();
    load_kept();
}

ReviewController::~ReviewController() {
    // The observer's function captures this, so it must be gone before the object is.
    m_clock.remove_observer(m_clock_observer);
}

int ReviewController::today() const {
    // A Julian day number, the form in which show_counts turns m_day back into a date.
    return review_records::day_of(m_clock.now().date());
}

void ReviewController::follow_day() {
    const QDateTime now = m_clock.now();
    // At 23:59:50 this gives 10000 + 1000 = 11000 ms, so the timer fires at 00:00:01 of the new
    // day.
    const qint64 to_midnight =
        now.msecsTo(QDateTime(now.date().addDays(1), QTime(0, 0))) + AFTER_MIDNIGHT_MSECS;
    // Starting a running timer restarts it, so a moved clock replaces the old wait. QTimer takes
    // an int, hence the clamp before the cast.
    m_day_timer->start(int(std::clamp<qint64>(to_midnight, 0, std::numeric_limits<int>::max())));
    const int day = today();
    if (day == m_day)
        return;
    // Must be set before the counts are shown, as show_counts takes its date from m_day and not
    // from the clock.
    m_day = day;
    // A new day brings the reviews falling due on it, and a fresh cap.
    show_counts();
    // The counts above come from the items already held; this read then brings in what the backend
    // has.
    refresh();
}

void ReviewController::load_kept() {
    // Noted before the read is queued, so that show_read can tell whether a grade or tick came in
    // between.
    const quint64 asked = m_changes;
    m_data.query_store<std::optional<workspace_cache::Workspace>>(
        this, false, [](LocalStore& store) { return workspace_cache::cached(store); },
        [this, asked](const std::optional<workspace_cache::Workspace>& kept) {
            if (kept)
                show_read(asked, kept->items);
        });
}

void ReviewController::refresh() {
    const quint64 asked = m_changes;
    m_data.query_store<workspace_cache::Workspace>(
        this, true, [](LocalStore& store) { return workspace_cache::fetch(store); },
        [this, asked](const workspace_cache::Workspace& workspace) {
            show_read(asked, workspace.items);
        },
        [this](const data::Failure& failure) {
            qCDebug(LOG, "reading the reviews failed: %s", qUtf8Printable(failure.message));
            // A refused read leaves the items shown as they are; other failures fall back on the
            // store.
            if (!failure.refused)
                load_kept();
        });
}

void ReviewController::show_read(quint64 asked, const QList<RoadmapItem>& items) {
    // Read before a grade or a tick made since: the store, read after the write was queued,
    // holds it.
    if (asked != m_changes) {
        // Example: a read asked at m_changes 4 returns after a tick has made it 5. Its rows are
        // dropped and load_kept asks again with 5.
        load_kept();
        return;
    }
    // The map is replaced whole, so items that have left review elsewhere disappear too.
    m_items.clear();
    for (const RoadmapItem& item : in_review(items))
        m_items.insert(*item.id, item);
    show_counts();
}

void ReviewController::show_counts() {
    const QList<RoadmapItem> items = m_items.values();
    // The queue, the forecast and the date shown share m_day, so they agree even if midnight
    // passes while this runs.
    const QDate date = QDate::fromJulianDay(m_day);
    m_queue = reminder_scheduler::reviews_due_today(items, date, review_settings::load().daily_cap);
    // The forecast works from the kept items, not from the queue, and is not passed the daily cap.
    const std::vector<review_queue::DueItem> due = review_records::due_items(items);
    const int count = int(m_queue.item_ids.size());
    if (m_home)
        m_home->set_reviews(count, review_queue::forecast(due, m_day, FORECAST_DAYS), date);
    if (m_list)
        m_list->set_reviews_due(count);
    if (m_panel)
        m_panel->set_due_reviews(QSet<qint64>(m_queue.item_ids.begin(), m_queue.item_ids.end()));
    emit reviews_changed();
}

// Returns a copy, so a caller can hold the earlier state while m_items changes.
std::optional<RoadmapItem> ReviewController::kept(qint64 item_id) const {
    const auto found = m_items.constFind(item_id);
    return found == m_items.cend() ? std::nullopt : std::optional<RoadmapItem>(*found);
}

QString ReviewController::title_of(qint64 item_id) const {
    if (const std::optional<RoadmapItem> item = kept(item_id))
        return item->title;
    // An item that is just being ticked is not in review yet, so its title comes from the panel.
    // With neither source the title is empty.
    if (m_panel)
        for (const RoadmapItem& item : m_panel->items())
            if (item.id == item_id)
                return item.title;
    return {};
}

void ReviewController::set_item_done(qint64 item_id, bool is_done) {
    // Both are taken before m_items changes: `before` is what send puts back, and title_of looks
    // in m_items first.
    const std::optional<RoadmapItem> before = kept(item_id);
    const QString title = title_of(item_id);
    if (!is_done) {
        m_items.remove(item_id);
        ++m_changes;
        show_counts();
        send({outbox::ITEM_UNREVIEW, {{"id", item_id}}, title}, item_id, before, false);
        return;
    }
    const review_scheduler::Schedule schedule =
        review_scheduler::schedule_for(review_settings::load().desired_retention);
    // A tick starts the item's review afresh, so no earlier state is passed in.
    const review_records::GradedReview graded =
        review_records::grade(item_id, std::nullopt, review_scheduler::Grade::Good, m_clock.now(),
                              schedule, outbox::new_client_key());
    // Copying the shown item keeps its other fields, such as the body that open_session puts on
    // the card. When the panel does not show it, the item carries just the fields set below.
    RoadmapItem item;
    if (m_panel)
        for (const RoadmapItem& shown : m_panel->items())
            if (shown.id == item_id)
                item = shown;
    item.id = item_id;
    item.title = title;
    item.is_done = true;
    item.review = graded.state;
    m_items.insert(item_id, item);
    ++m_changes;
    show_counts();
    // The done write already reports a refusal of the tick.
    send(outbox::review(graded, title), item_id, before, false);
}

// Unlike a tick, a grade does not add an item that is no longer kept, but its write is sent all
// the same.
void ReviewController::store_grade(const review_records::GradedReview& graded,
                                   const QString& title) {
    const qint64 item_id = graded.entry.item_id;
    const std::optional<RoadmapItem> before = kept(item_id);
    if (before) {
        RoadmapItem after = *before;
        after.review = graded.state;
        m_items.insert(item_id, after);
    }
    ++m_changes;
    show_counts();
    send(outbox::review(graded, title), item_id, before, true);
}

void ReviewController::send(const outbox::Write& write, qint64 item_id,
                            const std::optional<RoadmapItem>& before, bool report_refusal) {
    m_data.write(this, write, {},
                 [this, item_id, before, report_refusal](const data::Failure& failure) {
                     qCWarning(LOG, "review not stored: %s", qUtf8Printable(failure.message));
                     // Undoes the local change. A first tick had no earlier item, so the new one
                     // is removed; an untick had one, so it is put back with its review state.
                     if (before)
                         m_items.insert(item_id, *before);
                     else
                         m_items.remove(item_id);
                     // Taking a change back counts as a change as well, so a read begun while the
                     // write was pending is asked again instead of shown.
                     ++m_changes;
                     show_counts();
                     if (report_refusal && m_on_error)
                         m_on_error(locale_service::tr(strings::ERR_SAVE_ITEM));
                 });
}

void ReviewController::start_session() {
    if (m_session_open || m_queue.item_ids.empty())
        return;
    // Set before the query, not when the dialog opens, so a second request while the exercises
    // load is turned away. open_session clears it.
    m_session_open = true;
    QList<qint64> ids;
    for (const std::int64_t id : m_queue.item_ids)
        ids.append(m_data.resolve(id));
    // The newest exercise of each item shows with its notes; without the network the session
    // runs without them.
    m_data.query<QList<ComprehensionTask>>(
        this, [ids] { return repository::get_tasks_by_item_ids(ids); },
        [this](const QList<ComprehensionTask>& tasks) { open_session(tasks); },
        [this](const data::Failure&) { open_session({}); });
}

void ReviewController::open_session(const QList<ComprehensionTask>& tasks) {
    QHash<qint64, QList<ComprehensionTask>> by_item;
    for (const ComprehensionTask& task : tasks)
        by_item[task.item_id].append(task);
    QList<ReviewCard> cards;
    // Following the queue, rather than the hash of exercises, gives the cards their order. An item
    // without an exercise gets an empty exercise text.
    for (const std::int64_t id : m_queue.item_ids) {
        const std::optional<RoadmapItem> item = kept(id);
        if (!item)
            continue;
        const std::optional<ComprehensionTask> exercise = workspace_cache::newest_task(
            by_item.value(id), QString::fromLatin1(TASK_TYPE_PRACTICE_EXERCISE));
        cards.append(
            {id, item->title, item->body, exercise ? exercise->body : QString(), item->review});
    }
    if (cards.isEmpty()) {
        // Without this the flag would stay set and later requests would be turned away.
        m_session_open = false;
        return;
    }
    ReviewSessionDialog dialog(cards, review_settings::load().desired_retention, m_parent);
    connect(&dialog, &ReviewSessionDialog::graded, this,
            [this](qint64 item_id, review_scheduler::Grade,
                   const review_records::GradedReview& graded) {
                // This runs while the dialog is open and rebuilds m_queue; the session is
                // unaffected, since its cards were gathered beforehand.
                store_grade(graded, title_of(item_id));
            });
    connect(&dialog, &ReviewSessionDialog::session_finished, this,
            [this] { notification::acknowledge(notification::REVIEW_CHAIN_ID, m_scheduler); });
    // exec() runs its own event loop, so reads and writes still complete during the session, and
    // the flag stays set until the dialog closes.
    dialog.exec();
    m_session_open = false;
}
