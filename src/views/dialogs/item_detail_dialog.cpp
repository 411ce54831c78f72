/*
 * Shows a roadmap item with its notes, read state and two exercises, and generates new exercises
 * on a background thread. Each exercise has a TaskSlot holding its card, label, button and worker,
 * so both share the same code. A click starts a TaskGenerationWorker, which stores the text and
 * signals back; the dialog then updates the slot and measures the texts again. Failures travel as
 * string keys and are translated only when shown. The constructor fills in the slots first,
 * because the actions it registers run immediately and read them.
 */
#include "views/dialogs/item_detail_dialog.h"

#include "app.h"
#include "db/repository.h"
#include "errors.h"
#include "services/ai_client.h"
#include "services/data_service.h"
#include "services/ai_task_service.h"
#include "services/locale_service.h"
#include "strings.h"
#include "views/components.h"
#include "views/theme.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLoggingCategory>
#include <QScrollArea>
#include <QVBoxLayout>

#include <algorithm>
#include <exception>
#include <optional>

namespace {

Q_LOGGING_CATEGORY(LOG, "quillmark.reader")

constexpr int CONTENT_MARGIN = 24;
constexpr int READING_RIGHT_MARGIN = 8;
// fit_texts() subtracts this padding and border from the available width, so they must match the
// side margins in build_task() and the border width in style_task().
constexpr int TASK_PADDING_H = 16;
constexpr int TASK_BORDER = 1;
constexpr int BUTTON_SPACING = 8;

QString body_of(const std::optional<ComprehensionTask>& task) {
    // A missing task and one with only white space both give an empty string, which the card shows
    // as having no exercise.
    return task ? task->body.trimmed() : QString();
}

QString label_style(const QString& color) {
    return QStringLiteral("QLabel { color: %1; background: transparent; font-size: %2px; }")
        .arg(color)
        .arg(theme::TS_BODY_MEDIUM);
}

// The HTTP status of the AI service's failure carried by `error`, itself or nested inside it
// (0: no answer arrived); none when the failure is not the service's.
std::optional<int> ai_status_of(const std::exception& error) {
    // The failure may be the exception itself; otherwise one level of nesting is looked into.
    if (const auto* api = dynamic_cast<const ai_client::ApiError*>(&error))
        return api->status();
    try {
        // Does nothing when `error` carries no nested exception. A nested one of another type is
        // swallowed below, and both cases end in no status.
        std::rethrow_if_nested(error);
    } catch (const ai_client::ApiError& api) {
        return api.status();
    } catch (...) {
    }
    return std::nullopt;
}

// The text key a user reads for a failed generation. The exception's own text is English and
// may hold the service's raw answer, so it goes to the log only.
const char* failure_key(const std::exception& error) {
    if (dynamic_cast<const ConfigError*>(&error) != nullptr)
        return strings::ERR_AI_NOT_CONFIGURED;
    // Checked before the backend types, so an error that wraps the service's failure is not
    // reported as a failed save. Status 0 reads as unreachable; a status such as 503 reads as a
    // failed generation.
    if (const std::optional<int> status = ai_status_of(error))
        return *status == 0 ? strings::ERR_AI_UNREACHABLE : strings::ERR_GENERATE_EXERCISE;
    // Only storing the generated text talks to the backend.
    if (dynamic_cast<const BackendError*>(&error) != nullptr ||
        dynamic_cast<const NetworkError*>(&error) != nullptr)
        return strings::ERR_SAVE_EXERCISE;
    return strings::ERR_GENERATE_EXERCISE;
}

} // namespace

TaskGenerationWorker::TaskGenerationWorker(std::optional<qint64> item_id, const QString& title,
                                           const QString& body, const QString& task_type,
                                           QObject* parent)
    : QThread(parent), m_item_id(item_id), m_title(title), m_body(body), m_task_type(task_type) {}

// Runs on the worker's own thread and must not touch widgets. The signals reach the dialog through
// its event loop, because it lives in another thread.
void TaskGenerationWorker::run() {
    try {
        const QString text = m_task_type == QLatin1String(TASK_TYPE_PRACTICE_EXERCISE)
                                 ? ai_task_service::generate_practice_exercise(m_title, m_body)
                                 : ai_task_service::generate_task(m_title, m_body);
        // Storing comes before the success signal, so for an item with an id that signal means the
        // exercise is saved. If storing throws, the text is dropped and the failure is reported
        // instead. Without an id the text is only reported.
        if (m_item_id)
            repository::create_task(*m_item_id, text, m_task_type);
        emit succeeded(text);
    } catch (const std::exception& error) {
        qCWarning(LOG, "generating the exercise failed: %s", error.what());
        // The key is sent rather than the text, so the dialog translates it into the language
        // active when it arrives.
        emit failed(QString::fromLatin1(failure_key(error)));
    }
}

ItemDetailDialog::ItemDetailDialog(const RoadmapItem& item,
                                   const std::optional<ComprehensionTask>& task,
                                   const std::optional<ComprehensionTask>& practice_task,
                                   QWidget* parent)
    : CardDialog(QStringLiteral("ItemDetailCard"), DIALOG_WIDTH, parent), m_item(item),
      m_is_done(item.is_done), m_has_reading(!item.body.trimmed().isEmpty()) {
    // The types and keys must be set before build_task() and build_button(), whose registered
    // actions read them at once.
    m_exercise.type = QString::fromLatin1(TASK_TYPE_COMPREHENSION);
    m_exercise.empty_key = strings::DIALOG_ITEM_DETAIL_NO_EXERCISE;
    m_exercise.button_key = strings::DIALOG_BTN_GENERATE_TASK;
    m_practice.type = QString::fromLatin1(TASK_TYPE_PRACTICE_EXERCISE);
    m_practice.empty_key = strings::DIALOG_ITEM_DETAIL_NO_PRACTICE;
    m_practice.button_key = strings::DIALOG_BTN_GENERATE_PRACTICE;
    set_fixed_title(item.title);

    QVBoxLayout* content = add_content_column();
    content->addWidget(make_heading(strings::DIALOG_ITEM_DETAIL_OVERVIEW, theme::TS_TITLE_MEDIUM));
    content->addSpacing(4);
    auto* chips = new QHBoxLayout;
    chips->setSpacing(6);
    m_time = new TimeChip(item.estimated_minutes, this);
    // The variant is only a starting value; show_read_state(), registered further down, sets the
    // real one before the constructor ends.
    m_status = new StatusChip(QStringLiteral("to-do"), this);
    chips->addWidget(m_time);
    chips->addWidget(m_status);
    chips->addStretch();
    content->addLayout(chips);
    content->addSpacing(8);

    content->addWidget(make_field_label(strings::DIALOG_ITEM_DETAIL_READING, theme::TS_BODY_SMALL));
    m_reading = new QLabel(this);
    // The user's notes and the assistant's text: tags are text and line breaks stay.
    m_reading->setTextFormat(Qt::PlainText);
    m_reading->setWordWrap(true);
    m_reading->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_reading->setAlignment(Qt::AlignTop | Qt::AlignLeading);
    auto* reading_holder = new QWidget(this);
    reading_holder->setObjectName(QStringLiteral("ReadingHolder"));
    auto* reading_layout = new QVBoxLayout(reading_holder);
    reading_layout->setContentsMargins(0, 0, READING_RIGHT_MARGIN, 0);
    reading_layout->addWidget(m_reading);
    auto* scroll = new QScrollArea(this);
    scroll->setObjectName(QStringLiteral("ReadingScroll"));
    scroll->setFrameShape(QFrame::NoFrame);
    // The holder follows the width of the scroll area, so the text wraps and needs to scroll only
    // vertically.
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setMaximumHeight(READING_MAX_HEIGHT);
    scroll->setStyleSheet(QStringLiteral("QScrollArea#ReadingScroll, QWidget#ReadingHolder"
                                         " { background: transparent; }"));
    scroll->setWidget(reading_holder);
    content->addWidget(scroll);
    m_reading_scroll = scroll;
    // The item's own text is set once and stays out of the translations; only the placeholder
    // follows the language.
    if (m_has_reading)
        m_reading->setText(item.body.trimmed());
    else
        translate(m_reading, strings::DIALOG_ITEM_DETAIL_NO_READING, &QLabel::setText);
    themed(m_reading, [this](const Colors& c) { style_reading(c); });

    content->addSpacing(16);
    content->addWidget(make_divider());
    content->addSpacing(16);
    content->addWidget(make_heading(strings::DIALOG_ITEM_DETAIL_TASKS, theme::TS_TITLE_MEDIUM));
    content->addSpacing(8);
    build_task(m_exercise, content, strings::DIALOG_ITEM_DETAIL_EXERCISE, task);
    content->addSpacing(12);
    build_task(m_practice, content, strings::DIALOG_ITEM_DETAIL_PRACTICE, practice_task);
    m_error = make_error_line();
    content->addWidget(m_error);
    content->addSpacing(16);
    content->addWidget(make_divider());
    content->addSpacing(16);

    // The generate buttons have no fixed row: arrange_buttons() puts them here, above the others,
    // when all four do not fit side by side.
    m_generate_row = new QHBoxLayout;
    m_generate_row->setSpacing(BUTTON_SPACING);
    m_generate_row->addStretch();
    auto* button_area = new QVBoxLayout;
    button_area->setSpacing(0);
    button_area->addLayout(m_generate_row);
    content->addLayout(button_area);
    m_button_row = new QHBoxLayout;
    auto* buttons = m_button_row;
    buttons->setSpacing(BUTTON_SPACING);
    build_button(m_exercise);
    build_button(m_practice);
    buttons->addStretch();
    m_close = new Md3TextButton(QString(), this);
    // An auto-default button would take over Return when focused, so the other buttons give this
    // up and the mark button stays the default.
    m_close->setAutoDefault(false);
    translate(m_close, strings::DIALOG_BTN_CLOSE, &QPushButton::setText);
    buttons->addWidget(m_close);
    m_mark = new Md3FilledButton(QString(), this);
    m_mark->setDefault(true);
    buttons->addWidget(m_mark);
    button_area->addLayout(buttons);
    retranslated(m_mark, [this] { show_read_state(); });
    // Last, once every text is in place.
    retranslated(this, [this] {
        // Both steps measure the new strings, and the actions run in the order they were
        // registered. Moved earlier, this one would size the dialog for the previous language.
        arrange_buttons();
        fit_texts();
    });

    connect(m_close, &QPushButton::clicked, this, &QDialog::accept);
    connect(m_mark, &QPushButton::clicked, this, &ItemDetailDialog::toggle_read);
}

ItemDetailDialog::~ItemDetailDialog() {
    // A generation still running when the reader goes away finishes on its own (and stores its
    // task), then deletes itself; destroying a running thread would abort the process, and
    // quitting waits for it a bounded time.
    for (TaskSlot* slot : {&m_exercise, &m_practice}) {
        if (slot->worker) {
            // Only the connections to the dialog are cut, since their handlers use its slots and
            // widgets. The link from finished to the worker's own deleteLater stays.
            slot->worker->disconnect(this);
            app::outlive_owner(slot->worker);
        }
    }
}

// The actions below hold `slot` by reference, so it must be a member that lives as long as the
// dialog, never a local variable.
void ItemDetailDialog::build_task(TaskSlot& slot, QVBoxLayout* content, const char* heading_key,
                                  const std::optional<ComprehensionTask>& task) {
    content->addWidget(make_field_label(heading_key, theme::TS_BODY_SMALL));
    slot.card = new QFrame(this);
    slot.card->setObjectName(QStringLiteral("TaskCard"));
    auto* layout = new QVBoxLayout(slot.card);
    layout->setContentsMargins(16, 14, 16, 14);
    slot.label = new QLabel(slot.card);
    slot.label->setTextFormat(Qt::PlainText);
    slot.label->setWordWrap(true);
    slot.label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    layout->addWidget(slot.label);
    content->addWidget(slot.card);

    const QString body = body_of(task);
    // Set before the registration below, whose first run decides from it whether to write the
    // placeholder. Once there is content, a language change leaves the text alone.
    slot.has_content = !body.isEmpty();
    if (slot.has_content)
        slot.label->setText(body);
    retranslated(slot.label, [&slot] {
        if (!slot.has_content)
            slot.label->setText(locale_service::tr(slot.empty_key));
    });
    themed(slot.card, [this, &slot](const Colors& c) { style_task(slot, c); });
}

void ItemDetailDialog::build_button(TaskSlot& slot) {
    slot.button = new Md3TextButton(QString(), this);
    slot.button->setAutoDefault(false);
    slot.button->setObjectName(slot.type == QLatin1String(TASK_TYPE_COMPREHENSION)
                                   ? QStringLiteral("GenerateTaskButton")
                                   : QStringLiteral("GeneratePracticeButton"));
    retranslated(slot.button, [&slot] {
        // A loading button gets its label back when it ends; see on_generated and on_failed.
        if (!slot.button->is_loading())
            slot.button->setText(locale_service::tr(slot.button_key));
    });
    connect(slot.button, &QPushButton::clicked, this, [this, &slot] { generate(slot); });
}

void ItemDetailDialog::generate(TaskSlot& slot) {
    // A second click while this exercise is being generated does nothing; the other exercise has
    // its own button and worker and can run at the same time.
    if (slot.button->is_loading())
        return;
    // The assistant and the exercise's store are on the network: say so now, not after a
    // time-out.
    if (data::service().offline()) {
        m_error->show_message(locale_service::tr(strings::OFFLINE_NEEDS_NETWORK));
        return;
    }
    slot.button->set_loading(true);
    m_error->hide();
    auto* worker = new TaskGenerationWorker(m_item.id, m_item.title, m_item.body, slot.type, this);
    slot.worker = worker;
    connect(worker, &TaskGenerationWorker::succeeded, this,
            [this, &slot](const QString& text) { on_generated(slot, text); });
    connect(worker, &TaskGenerationWorker::failed, this,
            [this, &slot](const QString& message) { on_failed(slot, message); });
    // The thread object frees itself once run() has ended, whether it succeeded or failed.
    connect(worker, &QThread::finished, worker, &QObject::deleteLater);
    worker->start();
}

void ItemDetailDialog::on_generated(TaskSlot& slot, const QString& text) {
    slot.button->set_loading(false);
    // The label is looked up again rather than restored, because the language may have changed
    // while the button was loading.
    slot.button->setText(locale_service::tr(slot.button_key));
    // Must precede style_task(), which picks the filled colours by this flag; the theme's own
    // replay would not come until the next theme change.
    slot.has_content = true;
    slot.generated = true;
    slot.label->setText(text.trimmed());
    style_task(slot, theme::colors());
    // The new text may need more lines than the old one, so the minimum heights are worked out
    // again.
    fit_texts();
}

void ItemDetailDialog::on_failed(TaskSlot& slot, const QString& key) {
    slot.button->set_loading(false);
    slot.button->setText(locale_service::tr(slot.button_key));
    // The card is left as it was, so an exercise shown earlier survives a failed attempt. The
    // message is translated once and does not follow a later language change.
    m_error->show_message(locale_service::tr(key));
}

void ItemDetailDialog::style_task(TaskSlot& slot, const Colors& c) {
    // A filled card keeps a transparent border of the same width, so the space for the text is
    // equal in both states and the measuring in fit_texts() holds.
    const bool filled = slot.has_content;
    slot.card->setStyleSheet(
        QStringLiteral("QFrame#TaskCard { background: %1; border: 1px solid %2;"
                       " border-radius: %3; }")
            .arg(filled ? c["primary_container"] : c["surface"],
                 filled ? QStringLiteral("transparent") : c["outline_variant"],
                 QString::fromLatin1(theme::SHAPE_MEDIUM)));
    slot.label->setStyleSheet(
        label_style(filled ? c["on_primary_container"] : c["on_surface_variant"]));
}

void ItemDetailDialog::style_reading(const Colors& c) {
    m_reading->setStyleSheet(
        label_style(m_has_reading ? c["on_surface"] : c["on_surface_variant"]));
}

void ItemDetailDialog::set_done(bool is_done) {
    // Unlike toggle_read(), this emits nothing, so a caller can set the state without getting its
    // own change reported back.
    m_is_done = is_done;
    show_read_state();
}

bool ItemDetailDialog::generated(const QString& task_type) const {
    return slot_for(task_type).generated;
}

QLabel* ItemDetailDialog::task_label(const QString& task_type) const {
    return slot_for(task_type).label;
}

QFrame* ItemDetailDialog::task_card(const QString& task_type) const {
    return slot_for(task_type).card;
}

Md3TextButton* ItemDetailDialog::generate_button(const QString& task_type) const {
    return slot_for(task_type).button;
}

TaskGenerationWorker* ItemDetailDialog::worker(const QString& task_type) const {
    return slot_for(task_type).worker;
}

// Wrapped heights are computed from fixed widths instead of the current geometry, so this also
// works before the dialog is shown. The reading gets DIALOG_WIDTH - 48 - 8, and a task
// DIALOG_WIDTH - 48 - 34, where 34 is twice 16 + 1.
void ItemDetailDialog::fit_texts() {
    const int content_width = DIALOG_WIDTH - 2 * CONTENT_MARGIN;
    // Polishing applies the style sheet's font size first; otherwise the height could be measured
    // with another font.
    m_reading->ensurePolished();
    // Short notes take just the height they need; longer ones stop at the maximum and scroll.
    m_reading_scroll->setFixedHeight(std::min(
        READING_MAX_HEIGHT, m_reading->heightForWidth(content_width - READING_RIGHT_MARGIN)));
    for (TaskSlot* slot : {&m_exercise, &m_practice}) {
        slot->label->ensurePolished();
        slot->label->setMinimumHeight(
            slot->label->heightForWidth(content_width - 2 * (TASK_PADDING_H + TASK_BORDER)));
    }
}

void ItemDetailDialog::arrange_buttons() {
    const int content_width = DIALOG_WIDTH - 2 * CONTENT_MARGIN;
    // Four buttons in a row have three gaps. Widths of 130, 150, 70 and 120 need 470 + 24 = 494,
    // which is compared with the content width.
    int needed = 3 * BUTTON_SPACING;
    for (QPushButton* button :
         {static_cast<QPushButton*>(m_exercise.button),
          static_cast<QPushButton*>(m_practice.button), static_cast<QPushButton*>(m_close),
          static_cast<QPushButton*>(m_mark)}) {
        button->ensurePolished();
        needed += button->sizeHint().width();
    }
    const bool one_row = needed <= content_width;
    for (QWidget* button : {m_exercise.button, m_practice.button}) {
        // The buttons may be in either row, or in neither on the first run, so they are taken out
        // of both before being placed.
        m_generate_row->removeWidget(button);
        m_button_row->removeWidget(button);
    }
    QHBoxLayout* row = one_row ? m_button_row : m_generate_row;
    // Positions 0 and 1 lie before the stretch in both rows, which keeps the pair at the leading
    // edge, exercise first.
    row->insertWidget(0, m_exercise.button);
    row->insertWidget(1, m_practice.button);
    // The area around the two rows has no spacing of its own, so this margin makes the gap and
    // disappears when the upper row is empty.
    m_generate_row->setContentsMargins(0, 0, 0, one_row ? 0 : BUTTON_SPACING);
}

void ItemDetailDialog::toggle_read() {
    // The display changes before the signal goes out, without waiting for the receiver; set_done()
    // can put it back.
    m_is_done = !m_is_done;
    show_read_state();
    emit read_toggled(m_is_done);
}

void ItemDetailDialog::show_read_state() {
    m_status->set_variant(m_is_done ? QStringLiteral("done") : QStringLiteral("to-do"));
    m_mark->setText(locale_service::tr(m_is_done ? strings::DIALOG_BTN_MARK_UNREAD
                                                 : strings::DIALOG_BTN_MARK_READ));
}

const ItemDetailDialog::TaskSlot& ItemDetailDialog::slot_for(const QString& task_type) const {
    // A type other than the practice exercise falls back to the comprehension slot, the same split
    // the worker makes when it chooses a generator.
    return task_type == QLatin1String(TASK_TYPE_PRACTICE_EXERCISE) ? m_practice : m_exercise;
}
