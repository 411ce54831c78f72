/*
 * Composes translated review texts from grades, day counts and dates. Words come from
 * locale_service, while numbers and day names come from a QLocale created in each call. The
 * results are plain strings, so a view has to ask again after a language change.
 */
#include "views/review/review_texts.h"

#include "services/locale_service.h"
#include "strings.h"

#include <QLocale>
#include <QStringList>

namespace review_texts {

namespace {

const QString SEPARATOR = QStringLiteral(" \u00B7 ");

} // namespace

QString grade_name(review_scheduler::Grade grade) {
    // There is no default label, so a compiler can warn when a new grade lacks a case. Good, and a
    // value outside the enum, end at the last line.
    switch (grade) {
    case review_scheduler::Grade::Again:
        return locale_service::tr(strings::REVIEW_GRADE_AGAIN);
    case review_scheduler::Grade::Hard:
        return locale_service::tr(strings::REVIEW_GRADE_HARD);
    case review_scheduler::Grade::Easy:
        return locale_service::tr(strings::REVIEW_GRADE_EASY);
    case review_scheduler::Grade::Good:
        break;
    }
    return locale_service::tr(strings::REVIEW_GRADE_GOOD);
}

QString interval(int days) {
    return locale_service::tr(strings::REMINDERS_STEP_DAYS,
                              {{QStringLiteral("count"), QLocale().toString(days)}});
}

QString grade_with_interval(review_scheduler::Grade grade, int days) {
    return grade_name(grade) + SEPARATOR + interval(days);
}

QString due_entry(int count) {
    return locale_service::tr(strings::REVIEW_DUE_ENTRY,
                              {{QStringLiteral("count"), QLocale().toString(count)}});
}

QString forecast(std::span<const int> counts, const QDate& today) {
    const QLocale locale;
    QStringList days;
    for (size_t offset = 0; offset < counts.size(); ++offset) {
        if (counts[offset] <= 0)
            continue;
        // Offset 0 means tomorrow: if today is a Wednesday, counts of 2, 0, 5 give Thu 2 and Sat
        // 5.
        const QDate day = today.addDays(qint64(offset) + 1);
        // The no-break space keeps a day and its number on the same line when the text wraps.
        days << locale.dayName(day.dayOfWeek(), QLocale::ShortFormat) + QChar(0x00A0) +
                    locale.toString(counts[offset]);
    }
    if (days.isEmpty())
        return {};
    return locale_service::tr(strings::HOME_REVIEW_FORECAST,
                              {{QStringLiteral("days"), days.join(SEPARATOR)}});
}

} // namespace review_texts
