/*
 * Builds the reminder form from the stored settings, then the quiet hours row and the pause row
 * below it. The form keeps its state in the widgets: each edit recomputes the interval line, and
 * save reads the widgets, checks the window and emits the values. The save button then stays
 * disabled until set_save_result is called. Quiet hours and pause skip that path and emit a signal
 * at each change, while the pause line is read back from reminder_control. Widgets get their
 * values before their handlers are connected, so opening the page emits nothing.
 */
#include "views/settings/reminders_page.h"

#include "services/clock.h"
#include "services/locale_service.h"
#include "services/reminder_scheduler.h"
#include "strings.h"
#include "views/dialogs/stepper_names.h"
#include "views/animated_controls.h"
#include "views/components.h"
#include "views/theme.h"

#include <QCheckBox>
#include <QDate>
#include <QDateTime>
#include <QDateEdit>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QTimeEdit>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <limits>
#include <tuple>
#include <utility>

namespace {

// The constructor parses stored times and dates with the same two formats that save writes, so
// changing one makes values stored earlier unreadable and they fall back to the defaults.
constexpr char TIME_FORMAT[] = "HH:mm";
constexpr char DATE_FORMAT[] = "yyyy-MM-dd";
constexpr int DAY_BUTTON_SIDE = 36;
constexpr int FIELD_HEIGHT = 44;
constexpr int QUIET_FIELD_WIDTH = 110;

// Text that is empty or no real time, such as "25:00", gives the fallback instead of an invalid
// QTime.
QTime time_or(const QString& text, const QTime& fallback) {
    const QTime time = QTime::fromString(text, QString::fromLatin1(TIME_FORMAT));
    return time.isValid() ? time : fallback;
}

// Absent text and text that is no real date, such as "2024-02-30", both give the fallback.
QDate date_or(const std::optional<QString>& text, const QDate& fallback) {
    if (!text)
        return fallback;
    const QDate date = QDate::fromString(*text, QString::fromLatin1(DATE_FORMAT));
    return date.isValid() ? date : fallback;
}

QString check_box_style(const QMap<QString, QString>& c) {
    return QStringLiteral("QCheckBox { color: %1; background: transparent; }").arg(c["on_surface"]);
}

// Times and dates read hours, then minutes (years, months, days) left to right in every
// language. A field that is right-to-left when its format is set shows the sections reversed
// ("30:08" for 08:30), so it is fixed left-to-right before the format is set.
void keep_left_to_right(QDateTimeEdit* field) {
    field->setLayoutDirection(Qt::LeftToRight);
}

} // namespace

// Members are initialised in the order the header declares them. The two date fields take
// m_range_row as their parent, so it has to stay declared before them; as its children they are
// shown and hidden with it.
RemindersPage::RemindersPage(const std::optional<ReminderSettings>& stored, QWidget* parent)
    : SettingsPage(8, parent), m_enabled(new QCheckBox(this)), m_start(new QTimeEdit(this)),
      m_end(new QTimeEdit(this)), m_count(new AppleStepper(this)),
      m_interval(make_secondary_line()), m_range(new QCheckBox(this)),
      m_range_row(new QWidget(this)), m_range_start(new QDateEdit(m_range_row)),
      m_range_end(new QDateEdit(m_range_row)), m_save(new Md3FilledButton(QString(), this)),
      m_result(make_secondary_line()), m_quiet(new QCheckBox(this)),
      m_quiet_start(new QTimeEdit(this)), m_quiet_end(new QTimeEdit(this)),
      m_pause_line(make_secondary_line()), m_pause_end(new QTimer(this)) {
    // Without stored settings the record keeps its own defaults except for the count, which is set
    // here.
    ReminderSettings settings;
    settings.count = DEFAULT_COUNT;
    if (stored)
        settings = *stored;
    // A range needs both dates. With only one of them stored, the page opens with the box
    // unchecked and both date fields at their fallbacks.
    const bool has_range = settings.start_date && !settings.start_date->isEmpty() &&
                           settings.end_date && !settings.end_date->isEmpty();
    const QDate today = QDate::currentDate();

    column()->addWidget(make_heading(strings::SETTINGS_SECTION_REMINDERS));
    column()->addSpacing(8);
    for (QCheckBox* box : {m_enabled, m_range})
        themed(box, [box](const Colors& c) { box->setStyleSheet(check_box_style(c)); });
    translate(m_enabled, strings::SETTINGS_REMINDERS_ENABLE,
              [this](const QString& text) { m_enabled->setText(text); });
    m_enabled->setChecked(settings.enabled);
    column()->addWidget(m_enabled);

    // The pairs of start and end field share one loop. The fallbacks 09:00 and 21:00 apply per
    // field, so an unreadable start time leaves a readable end time as it was stored.
    for (const auto& [field, key, text, fallback] :
         {std::tuple{m_start, strings::SETTINGS_REMINDERS_START, settings.start_time, QTime(9, 0)},
          std::tuple{m_end, strings::SETTINGS_REMINDERS_END, settings.end_time, QTime(21, 0)}}) {
        keep_left_to_right(field);
        field->setDisplayFormat(QString::fromLatin1(TIME_FORMAT));
        field->setFixedHeight(FIELD_HEIGHT);
        field->setTime(time_or(text, fallback));
        QLabel* label = make_field_label(key);
        // The label names the field for assistive technology.
        label->setBuddy(field);
        column()->addWidget(label);
        column()->addWidget(field);
    }

    column()->addWidget(make_field_label(strings::SETTINGS_REMINDERS_DAYS));
    build_days(settings);

    QLabel* count_label = make_field_label(strings::SETTINGS_REMINDERS_COUNT);
    count_label->setBuddy(m_count);
    translate(m_count, strings::SETTINGS_REMINDERS_COUNT,
              [this](const QString& text) { name_stepper_buttons(m_count, text); });
    column()->addWidget(count_label);
    // The range comes before the value, so that the value is set against the page's own limits.
    // The clamp brings a stored count into them: 0 becomes 1 and 30 becomes 24.
    m_count->setRange(MIN_COUNT, MAX_COUNT);
    m_count->setValue(std::clamp(settings.count, MIN_COUNT, MAX_COUNT));
    column()->addWidget(m_count, 0, Qt::AlignLeading);
    column()->addWidget(m_interval);

    column()->addSpacing(8);
    translate(m_range, strings::SETTINGS_REMINDERS_LIMIT_RANGE,
              [this](const QString& text) { m_range->setText(text); });
    m_range->setChecked(has_range);
    column()->addWidget(m_range);
    auto* range_layout = new QHBoxLayout(m_range_row);
    range_layout->setContentsMargins(0, 0, 0, 0);
    range_layout->setSpacing(8);
    // Without a stored range the fields hold today and the day a week later, ready for when the
    // box is checked. The same dates stand in for stored text that does not parse.
    for (const auto& [field, key, value] :
         {std::tuple{m_range_start, strings::SETTINGS_REMINDERS_RANGE_START,
                     date_or(has_range ? settings.start_date : std::nullopt, today)},
          std::tuple{m_range_end, strings::SETTINGS_REMINDERS_RANGE_END,
                     date_or(has_range ? settings.end_date : std::nullopt, today.addDays(7))}}) {
        auto* cell = new QVBoxLayout;
        cell->setSpacing(8);
        QLabel* label = make_field_label(key);
        label->setBuddy(field);
        cell->addWidget(label);
        keep_left_to_right(field);
        field->setDisplayFormat(QString::fromLatin1(DATE_FORMAT));
        field->setCalendarPopup(true);
        field->setFixedHeight(FIELD_HEIGHT);
        field->setDate(value);
        cell->addWidget(field);
        range_layout->addLayout(cell);
    }
    m_range_row->setVisible(has_range);
    column()->addWidget(m_range_row);

    column()->addSpacing(8);
    translate(m_save, strings::DIALOG_BTN_SAVE,
              [this](const QString& text) { m_save->setText(text); });
    column()->addWidget(m_save, 0, Qt::AlignLeading);
    column()->addWidget(m_result);

    build_quiet_hours();
    build_pause();

    // Connected only now, after the fields have their values, so filling them does not recompute
    // the interval line once per field.
    connect(m_start, &QTimeEdit::timeChanged, this, &RemindersPage::update_interval);
    connect(m_end, &QTimeEdit::timeChanged, this, &RemindersPage::update_interval);
    connect(m_count, &AppleStepper::valueChanged, this, &RemindersPage::update_interval);
    connect(m_range_start, &QDateEdit::dateChanged, this, &RemindersPage::update_interval);
    connect(m_range_end, &QDateEdit::dateChanged, this, &RemindersPage::update_interval);
    // Unchecking only hides the dates. The fields keep them, so checking the box again brings the
    // same range back, while save leaves them out as long as the box is off.
    connect(m_range, &QCheckBox::toggled, this, [this](bool on) {
        m_range_row->setVisible(on);
        update_interval();
    });
    connect(m_save, &QPushButton::clicked, this, &RemindersPage::save);

    // These texts are not bound to one fixed key through translate, so they are rebuilt here. The
    // result line is looked up again from its stored key; before the first save the key is null
    // and the line stays empty.
    retranslated(this, [this] {
        retranslate_days();
        m_result->setText(m_result_key ? locale_service::tr(m_result_key) : QString());
        update_interval();
        update_pause_line();
    });
}

// Shows the quiet hours that reminder_control holds for this device. They are read once, while the
// page is built; later changes only go outwards, through emit_quiet_hours.
void RemindersPage::build_quiet_hours() {
    const reminder_control::QuietHours quiet = reminder_control::quiet_hours();
    column()->addSpacing(8);
    themed(m_quiet, [this](const Colors& c) { m_quiet->setStyleSheet(check_box_style(c)); });
    translate(m_quiet, strings::SETTINGS_REMINDERS_QUIET_HOURS,
              [this](const QString& text) { m_quiet->setText(text); });
    m_quiet->setChecked(quiet.enabled);
    // One row: the box, then from and until.
    auto* row = new QHBoxLayout;
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    row->addWidget(m_quiet, 1);
    // The translate callback outlives this loop, so it takes its own copy of the field pointer
    // instead of referring to the loop's tuple.
    for (const auto& [field, key, value] :
         {std::tuple{m_quiet_start, strings::SETTINGS_REMINDERS_START, quiet.start},
          std::tuple{m_quiet_end, strings::SETTINGS_REMINDERS_END, quiet.end}}) {
        keep_left_to_right(field);
        field->setDisplayFormat(QString::fromLatin1(TIME_FORMAT));
        field->setFixedSize(QUIET_FIELD_WIDTH, FIELD_HEIGHT);
        field->setTime(value);
        // The window's own labels, named for the quiet hours.
        translate(field, key, [field = field](const QString& text) {
            field->setAccessibleName(locale_service::tr(strings::SETTINGS_REMINDERS_QUIET_HOURS) +
                                     QStringLiteral(": ") + text);
        });
        row->addWidget(field);
        // Connected after setTime, since the initial value would otherwise be emitted as if the
        // user had changed it.
        connect(field, &QTimeEdit::timeChanged, this, &RemindersPage::emit_quiet_hours);
    }
    column()->addLayout(row);
    QLabel* hint = make_secondary_line();
    translate(hint, strings::SETTINGS_REMINDERS_QUIET_HINT,
              [hint](const QString& text) { hint->setText(text); });
    hint->setWordWrap(true);
    column()->addWidget(hint);
    connect(m_quiet, &QCheckBox::toggled, this, &RemindersPage::emit_quiet_hours);
}

// Builds the row that asks for a pause or its end. Both are only requested by signal; the line and
// the resume button change when reminder_control reports the new state.
void RemindersPage::build_pause() {
    using reminder_control::PauseLength;
    column()->addSpacing(8);
    // One row: a button whose menu holds the lengths, resuming, and the pause in force.
    auto* row = new QHBoxLayout;
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    auto* pause = new Md3OutlinedButton(QString(), this);
    translate(pause, strings::SETTINGS_REMINDERS_PAUSE,
              [pause](const QString& text) { pause->setText(text); });
    auto* lengths = new QMenu(pause);
    // pause_action finds an entry by the integer value of its PauseLength, so the order here has
    // to match the enum, counted from 0. A length added in the middle of only one of them would
    // return the wrong action.
    for (const auto& [length, key] :
         {std::pair{PauseLength::ONE_HOUR, strings::PAUSE_FOR_HOUR},
          std::pair{PauseLength::UNTIL_MORNING, strings::PAUSE_UNTIL_MORNING},
          std::pair{PauseLength::UNTIL_RESUMED, strings::PAUSE_UNTIL_RESUMED}}) {
        QAction* action = lengths->addAction(QString());
        translate(action, key, [action](const QString& text) { action->setText(text); });
        connect(action, &QAction::triggered, this,
                [this, length = length] { emit pause_requested(length); });
        m_pause_lengths.append(action);
    }
    // With a menu set, a click on the button opens the list of lengths, and a pause is requested
    // only by choosing one. The menu is a child of the button and is deleted with it.
    pause->setMenu(lengths);
    m_pause = pause;
    m_resume = new Md3OutlinedButton(QString(), this);
    translate(m_resume, strings::PAUSE_RESUME,
              [this](const QString& text) { m_resume->setText(text); });
    connect(m_resume, &QPushButton::clicked, this, &RemindersPage::resume_requested);
    m_pause_line->setWordWrap(true);
    row->addWidget(pause);
    row->addWidget(m_resume);
    row->addWidget(m_pause_line, 1);
    column()->addLayout(row);
    // Single shot, because update_pause_line starts the timer again itself whenever a pause with
    // an end is in force.
    m_pause_end->setSingleShot(true);
    connect(m_pause_end, &QTimer::timeout, this, &RemindersPage::update_pause_line);
    // Queued, so the line is refreshed from the event loop and not in the middle of the call that
    // reported the change.
    connect(reminder_control::control_changed(), &reminder_control::ControlSignal::changed, this,
            &RemindersPage::update_pause_line, Qt::QueuedConnection);
    update_pause_line();
}

// A length with no entry in the list gives null.
QAction* RemindersPage::pause_action(reminder_control::PauseLength length) const {
    return m_pause_lengths.value(int(length));
}

// All three values go out together, whichever one changed, so the receiver gets the complete
// state. The times are sent even while the box is off.
void RemindersPage::emit_quiet_hours() {
    emit quiet_hours_changed({m_quiet->isChecked(), m_quiet_start->time(), m_quiet_end->time()});
}

// Runs when the page is built, when the pause state changes, when a timed pause ends and on a
// language change. Each run works everything out afresh, so extra calls do no harm.
void RemindersPage::update_pause_line() {
    // The resume button is created late in build_pause; until then there is no row to update.
    if (!m_resume)
        return;
    // One reading of the clock serves all the calls below, so the text, the button and the timer
    // agree even when the pause ends during this method.
    const QDateTime now = app_clock().now();
    const bool paused = reminder_control::is_paused(now);
    m_pause_line->setText(paused ? reminder_control::status_text(now) : QString());
    m_resume->setVisible(paused);
    // Drops the timer of an earlier pause, which may have been resumed or replaced. Without an end
    // time it stays stopped.
    m_pause_end->stop();
    // The extra second makes the timer fire after the end has passed, not just before it: 90
    // seconds left give 91000 ms. QTimer takes an int, about 24.8 days in milliseconds, so a
    // longer wait is capped; the timeout then comes early, finds the pause still in force and
    // starts the timer for the rest.
    if (const std::optional<QDateTime> until = reminder_control::paused_until(now))
        m_pause_end->start(int(std::clamp(now.msecsTo(*until) + 1000, qint64(0),
                                          qint64(std::numeric_limits<int>::max()))));
}

// Adds one button per weekday in the order of the mask's bits, so the index in m_days is the bit
// number that day_mask sets. The buttons get no text here; retranslate_days supplies it.
void RemindersPage::build_days(const ReminderSettings& settings) {
    auto* row = new QHBoxLayout;
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(6);
    for (int weekday = 0; weekday < 7; ++weekday) {
        auto* button = new QPushButton(this);
        button->setCheckable(true);
        button->setChecked(includes_weekday(settings.days_of_week, weekday));
        button->setFixedSize(DAY_BUTTON_SIDE, DAY_BUTTON_SIDE);
        button->setCursor(Qt::PointingHandCursor);
        // Keeps Enter in a dialog from pressing a day button and so changing the selection.
        button->setAutoDefault(false);
        themed(button, [this, button](const Colors& c) { style_day(button, c); });
        row->addWidget(button);
        m_days.append(button);
    }
    row->addStretch();
    column()->addLayout(row);
}

void RemindersPage::retranslate_days() {
    const QStringList labels = locale_service::tr_list(strings::REMINDERS_DAY_LABELS);
    const QStringList names = locale_service::tr_list(strings::REMINDERS_DAY_FULL_NAMES);
    // value gives an empty string when a translated list is shorter than the week, so a missing
    // label leaves a blank button instead of an index out of range.
    for (int weekday = 0; weekday < m_days.size(); ++weekday) {
        m_days[weekday]->setText(labels.value(weekday));
        m_days[weekday]->setToolTip(names.value(weekday));
        // Heard as the whole day name, not its letter.
        m_days[weekday]->setAccessibleName(names.value(weekday));
    }
    m_count->setSuffix(locale_service::tr(strings::SETTINGS_REMINDERS_COUNT_SUFFIX));
}

// The arguments fill the placeholders from the lowest number up: the first call takes %1 to %3,
// the number %4 and the last call %5 to %8. A new placeholder therefore shifts the ones after it.
// The radius is half the side, 18px for 36, which makes the button a circle.
void RemindersPage::style_day(QPushButton* button, const Colors& c) {
    button->setStyleSheet(
        QStringLiteral("QPushButton { background: transparent; color: %1;"
                       " border: 1px solid %2; border-radius: %3; font-size: %4px;"
                       " font-weight: 500; padding: 0; }"
                       "QPushButton:hover:!checked { background: %5; }"
                       "QPushButton:checked { background: %6; color: %7;"
                       " border: 1px solid %6; font-weight: 700; }"
                       "QPushButton:checked:hover { background: %8; }")
            .arg(c["on_surface_variant"], c["outline_variant"],
                 QString::number(DAY_BUTTON_SIDE / 2) + QStringLiteral("px"))
            .arg(theme::TS_LABEL_MEDIUM)
            .arg(c["tab_hover"], c["primary"], c["on_primary"], c["state_primary_hover"]));
}

// Monday and Wednesday give 1 + 4 = 5, the whole week gives 127 and no day gives 0.
int RemindersPage::day_mask() const {
    int mask = 0;
    for (int weekday = 0; weekday < m_days.size(); ++weekday)
        if (m_days[weekday]->isChecked())
            mask |= 1 << weekday;
    return mask;
}

// With a range, the interval is worked out from the first date and start time to the last date and
// end time; without one, from the daily window alone. Only the line's text changes, nothing is
// stored.
void RemindersPage::update_interval() {
    const int count = m_count->value();
    m_interval->setText(
        m_range->isChecked()
            ? reminder_scheduler::period_interval_label(m_range_start->date(), m_start->time(),
                                                        m_range_end->date(), m_end->time(), count)
            : reminder_scheduler::interval_label(m_start->time(), m_end->time(), count));
}

// Reminders that are switched off pass with any times, so they can be saved whatever the window
// says.
bool RemindersPage::window_reversed() const {
    if (!m_enabled->isChecked())
        return false;
    // Date and time are compared as one moment, so 21:00 on one day to 09:00 on the next is
    // accepted here, though without a range the same times are refused. Equal moments count as
    // reversed.
    if (m_range->isChecked())
        return QDateTime(m_range_end->date(), m_end->time()) <=
               QDateTime(m_range_start->date(), m_start->time());
    return m_end->time() <= m_start->time();
}

// Sends the form's values out once the window has been checked. A refused save returns before the
// button is disabled, so the user can correct the times and try again.
void RemindersPage::save() {
    if (window_reversed()) {
        show_result(strings::SETTINGS_REMINDERS_WINDOW_REVERSED);
        return;
    }
    // The button and the message change before the signal goes out, because a directly connected
    // receiver may answer within the emit. Done afterwards, they would overwrite its answer and
    // leave the button disabled.
    m_save->setEnabled(false);
    show_result(strings::SETTINGS_REMINDERS_SAVING);
    const QString time_format = QString::fromLatin1(TIME_FORMAT);
    const QString date_format = QString::fromLatin1(DATE_FORMAT);
    // With the box off both dates are sent as absent, whatever the hidden fields still hold.
    const bool range = m_range->isChecked();
    emit save_requested(
        m_enabled->isChecked(), m_start->time().toString(time_format),
        m_end->time().toString(time_format), m_count->value(), day_mask(),
        range ? std::optional(m_range_start->date().toString(date_format)) : std::nullopt,
        range ? std::optional(m_range_end->date().toString(date_format)) : std::nullopt);
}

// Has to follow every save_requested, on failure too, since nothing else enables the button again.
void RemindersPage::set_save_result(bool ok) {
    m_save->setEnabled(true);
    show_result(ok ? strings::SETTINGS_REMINDERS_SAVED : strings::ERR_REMINDER);
}

// Keeps the pointer to the key and not a copy, for the lookup after a language change, so the key
// must outlive the page; the callers pass constants from strings.
void RemindersPage::show_result(const char* key) {
    m_result_key = key;
    m_result->setText(locale_service::tr(key));
}
