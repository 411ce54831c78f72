#pragma once

#include <QMetaType>
#include <QString>

#include <optional>

// Plain value records mirroring backend rows. `id` is absent until the backend stored the row.

struct Topic {
    QString name;
    QString description = QString();
    QString color = QStringLiteral("#1A73E8");
    std::optional<QString> category = std::nullopt;
    QString created_at = QString();
    std::optional<qint64> id = std::nullopt;

    bool operator==(const Topic&) const = default;
};

// Where an item in review stands: its memory, its counts, when it was last reviewed and when it
// comes back. Dates are the backend's texts ("2026-03-05", timestamps in UTC).
struct ItemReview {
    double stability = 0.0;
    double difficulty = 0.0;
    int review_count = 0;
    int lapse_count = 0;
    QString last_reviewed_at = QString();
    int interval_days = 0;
    QString next_review_date = QString();

    bool operator==(const ItemReview&) const = default;
};

struct RoadmapItem {
    qint64 topic_id = 0;
    QString title;
    QString body = QString();
    int item_order = 0;
    int estimated_minutes = 30;
    bool is_done = false;
    QString created_at = QString();
    std::optional<qint64> id = std::nullopt;
    // Absent while the item is not in review.
    std::optional<ItemReview> review = std::nullopt;

    bool operator==(const RoadmapItem&) const = default;
};

struct DailySchedule {
    qint64 topic_id = 0;
    int minutes_per_day = 30;
    QString notify_time = QStringLiteral("09:00");
    std::optional<qint64> id = std::nullopt;

    bool operator==(const DailySchedule&) const = default;
};

// Weekday bit mask: bit 0 is Monday, bit 6 Sunday.
inline constexpr int ALL_WEEKDAYS = 127;

struct ReminderSettings {
    bool enabled = false;
    QString start_time = QStringLiteral("09:00");
    QString end_time = QStringLiteral("21:00");
    int count = 2;
    int days_of_week = ALL_WEEKDAYS;
    std::optional<QString> start_date = std::nullopt;
    std::optional<QString> end_date = std::nullopt;
    std::optional<qint64> id = std::nullopt;

    bool operator==(const ReminderSettings&) const = default;
};

// `weekday` counts from 0 = Monday to 6 = Sunday.
inline bool includes_weekday(int days_of_week, int weekday) {
    return weekday >= 0 && weekday < 7 && (days_of_week >> weekday) & 1;
}

struct Progress {
    qint64 item_id = 0;
    // Empty means "not sent": the backend's default applies.
    QString date_read = QString();
    std::optional<qint64> id = std::nullopt;

    bool operator==(const Progress&) const = default;
};

inline constexpr char TASK_TYPE_COMPREHENSION[] = "comprehension";
inline constexpr char TASK_TYPE_PRACTICE_EXERCISE[] = "practice_exercise";

struct ComprehensionTask {
    qint64 item_id = 0;
    QString body;
    QString task_type = QString::fromLatin1(TASK_TYPE_COMPREHENSION);
    QString created_at = QString();
    std::optional<qint64> id = std::nullopt;

    bool operator==(const ComprehensionTask&) const = default;
};

// One review of an item. `client_key` (a UUID the program makes) names the review, so that sending
// it again stores it once.
struct ReviewLogEntry {
    qint64 item_id = 0;
    QString client_key;
    int grade = 0;
    int elapsed_days = 0;
    int scheduled_days = 0;
    double stability = 0.0;
    double difficulty = 0.0;
    // Empty means "not sent": the backend's clock applies.
    QString reviewed_at = QString();
    std::optional<qint64> id = std::nullopt;

    bool operator==(const ReviewLogEntry&) const = default;
};

Q_DECLARE_METATYPE(Topic)
Q_DECLARE_METATYPE(RoadmapItem)
Q_DECLARE_METATYPE(DailySchedule)
Q_DECLARE_METATYPE(ReminderSettings)
Q_DECLARE_METATYPE(Progress)
Q_DECLARE_METATYPE(ComprehensionTask)
Q_DECLARE_METATYPE(ReviewLogEntry)
