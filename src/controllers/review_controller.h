#pragma once

#include "models/records.h"
#include "services/data_service.h"
#include "services/outbox.h"
#include "services/review_queue.h"
#include "services/review_records.h"
#include "services/review_scheduler.h"
#include "services/scheduler.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <optional>

class Clock;
class HomeView;
class ItemsPanel;
class QTimer;
class QWidget;
class TopicListWidget;

// Spaced review in the window: keeps the done items in review, works out today's reviews (the
// oldest due first, no more than the daily cap) and shows their count on the home page and in
// the sidebar and the chip on their cards; runs the review session and stores its grades.
// Ticking an item done is its first review, graded Good; ticking it undone takes it out of
// review. Every grade shows at once and goes to the backend through the outbox; one the backend
// refuses is taken back. The counts follow each grade and tick, and the date.
class ReviewController final : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ReviewController)

public:
    using ErrorCallback = std::function<void(const QString&)>;

    // Shows the reviews of the workspace last seen at once.
    ReviewController(HomeView* home, TopicListWidget* topic_list, ItemsPanel* items_panel,
                     QWidget* parent_widget, ErrorCallback on_error,
                     scheduler::Scheduler& scheduler = scheduler::get_scheduler(),
                     data::DataService& data = data::service());
    ~ReviewController() override;

    // Today's reviews in the order the session shows them, and those beyond the cap.
    const review_queue::Queue& queue() const { return m_queue; }
    // Reads the items in review from the backend (the workspace last seen while it cannot be
    // reached) and shows their counts.
    void refresh();
    // Opens the session over today's reviews; nothing while none is due or one is open.
    void start_session();
    // An item ticked done (with the write of its done state already queued) enters review,
    // graded Good; ticked undone it leaves review.
    void set_item_done(qint64 item_id, bool is_done);
    // Works the counts out again from the items kept, under the review settings as they are now.
    void show_counts();

signals:
    // The counts shown changed: after a read, a grade, a tick or a new day.
    void reviews_changed();

private:
    // Reads the items in review as the account's store keeps them.
    void load_kept();
    // Shows the items of a read asked when m_changes was `asked`.
    void show_read(quint64 asked, const QList<RoadmapItem>& items);
    void open_session(const QList<ComprehensionTask>& tasks);
    void store_grade(const review_records::GradedReview& graded, const QString& title);
    // Stores a review write; `before` is shown again when the backend refuses it.
    void send(const outbox::Write& write, qint64 item_id, const std::optional<RoadmapItem>& before,
              bool report_refusal);
    void follow_day();
    int today() const;
    std::optional<RoadmapItem> kept(qint64 item_id) const;
    QString title_of(qint64 item_id) const;

    QPointer<HomeView> m_home;
    QPointer<TopicListWidget> m_list;
    QPointer<ItemsPanel> m_panel;
    QPointer<QWidget> m_parent;
    ErrorCallback m_on_error;
    scheduler::Scheduler& m_scheduler;
    data::DataService& m_data;
    Clock& m_clock;
    // The done items in review, by id.
    QHash<qint64, RoadmapItem> m_items;
    review_queue::Queue m_queue;
    // Counts the grades and ticks shown before the backend has them.
    quint64 m_changes = 0;
    int m_day = 0;
    QTimer* m_day_timer;
    int m_clock_observer = 0;
    bool m_session_open = false;
};
