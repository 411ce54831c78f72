/*
 * Shows a selectable list of topics, one row each, with a button for new topics, an entry for due
 * reviews and a placeholder for an empty list. Rows know only their own topic and send clicks, key
 * steps and menu choices up as signals carrying its id; the list decides on selection and focus
 * and passes the rest on. Loading topics rebuilds the rows, so the list itself keeps the active id
 * and the sets of pending and drafting topics and applies them to the new rows. m_rows finds a row
 * by id and m_order holds the display order, and both are filled together. Rows draw their
 * progress as a tinted background through their style sheet.
 */
#include "views/topic_list_widget.h"

#include "services/categories.h"
#include "services/locale_service.h"
#include "strings.h"
#include "views/components.h"
#include "views/review/review_due_button.h"
#include "views/theme.h"

#include <QColor>
#include <QContextMenuEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLocale>
#include <QMenu>
#include <QMouseEvent>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace {

constexpr int ROW_HEIGHT = 56;
// Out of 255, so the tint covers about 16 % and the text on it stays readable.
constexpr int FILL_ALPHA = 40;
constexpr int SPINNER_DIAMETER = 14;

} // namespace

// A topic without an id gets 0, which the handlers below take as "no topic": such a row sends no
// clicks, key actions or menu choices.
TopicRow::TopicRow(const Topic& topic, QWidget* parent)
    : QWidget(parent), m_topic_id(topic.id.value_or(0)), m_topic_name(topic.name),
      m_color(topic.color), m_palette(theme::colors()) {
    set_accessible_role(this, QAccessible::ListItem);
    setObjectName(QStringLiteral("TopicRow"));
    setFocusPolicy(Qt::StrongFocus);
    // A plain QWidget subclass paints no style sheet background without this attribute, so neither
    // the progress fill nor the active pill would appear.
    setAttribute(Qt::WA_StyledBackground);
    setAttribute(Qt::WA_Hover);
    setMouseTracking(true);
    setFixedHeight(ROW_HEIGHT);
    setCursor(Qt::PointingHandCursor);

    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(16, 8, 12, 8);
    layout->setSpacing(12);

    auto* icon = new QLabel(QStringLiteral("\u25CF"), this);
    icon->setObjectName(QStringLiteral("TopicRowIcon"));
    icon->setFixedSize(20, 20);
    icon->setAlignment(Qt::AlignCenter);
    icon->setStyleSheet(
        QStringLiteral("color: %1; font-size: 12px; background: transparent;").arg(m_color));
    layout->addWidget(icon);

    // Elided: a long name must not push the reminder dot and the spinner out of the row.
    m_name = new ElidedLabel(topic.name, this);
    m_name->setObjectName(QStringLiteral("TopicRowName"));
    QFont font = m_name->font();
    font.setPixelSize(theme::TS_BODY_MEDIUM);
    font.setWeight(QFont::Medium);
    m_name->setFont(font);
    layout->addWidget(m_name, 1);

    m_dot = new QLabel(this);
    m_dot->setObjectName(QStringLiteral("NotifDot"));
    m_dot->setFixedSize(8, 8);
    m_dot->hide();
    layout->addWidget(m_dot);

    const QString category = categories::category_label(topic.category);
    if (!category.isEmpty())
        setToolTip(category);

    // Run once by hand, since the signals connected next report only later changes.
    apply_style();
    retranslate_ui();
    connect(theme::theme_changed(), &theme::ThemeSignal::changed, this,
            &TopicRow::on_theme_changed);
    connect(locale_service::locale_changed(), &locale_service::LocaleSignal::changed, this,
            &TopicRow::retranslate_ui);
}

// Builds the style sheet background for a share of done work: tinted from the left up to the
// share, transparent after it. For 0.75 the tint ends at 0.7500 and the transparent part starts at
// 0.7501. Nothing done and everything done need no gradient, and values outside 0 to 1 are clamped
// first.
QString TopicRow::progress_fill(double progress, const QString& color) {
    const double p = std::clamp(progress, 0.0, 1.0);
    if (p == 0.0)
        return QStringLiteral("transparent");
    const QColor base(color);
    const QString fill = QStringLiteral("rgba(%1, %2, %3, %4)")
                             .arg(base.red())
                             .arg(base.green())
                             .arg(base.blue())
                             .arg(FILL_ALPHA);
    if (p >= 1.0)
        return fill;
    // Rounded down to the four-decimal notation, so a topic not quite done never looks full. Qt
    // keeps only one of two stops at the same position, so the transparent part starts one step
    // later.
    constexpr double STEPS = 10000;
    constexpr double ALLOWANCE = 1e-6; // the binary error of a share such as 0.29
    // Two thirds gives 6666.67 steps, cut to 6666 and written as 0.6666. The allowance lets a
    // product a hair below a whole step, such as 2900, still count as that step; it is far too
    // small to lift a real remainder.
    const double tinted = std::floor(p * STEPS + ALLOWANCE) / STEPS;
    const QString stop = QString::number(tinted, 'f', 4);
    // For a share just under 1 this reaches 1.0000 and meets the final stop; both are transparent,
    // so it makes no difference which of them Qt keeps.
    const QString after = QString::number(tinted + 1 / STEPS, 'f', 4);
    return QStringLiteral("qlineargradient(x1:0, y1:0, x2:1, y2:0, stop:0 %1, stop:%2 %1,"
                          " stop:%3 transparent, stop:1 transparent)")
        .arg(fill, stop, after);
}

// Setting the same state again returns early, which spares a new style sheet and a repeated
// announcement to assistive technology.
void TopicRow::set_active(bool active) {
    if (active == m_active)
        return;
    m_active = active;
    apply_style();
    QAccessible::State changed;
    // Marks which state has changed, not its new value, so it is true for deselecting as well.
    changed.selected = true;
    announce_state(this, changed);
}

void TopicRow::set_pending(bool pending) {
    m_pending = pending;
    m_dot->setVisible(pending);
}

// False too for a row that has never been drafting, as it has no spinner yet.
bool TopicRow::is_drafting() const {
    return m_spinner && m_spinner->is_running();
}

// The spinner is created on the first draft, so a row that never drafts carries none. Switching
// drafting off on such a row has nothing to do.
void TopicRow::set_drafting(bool drafting) {
    if (!m_spinner) {
        if (!drafting)
            return;
        m_spinner = new ButtonSpinner(SPINNER_DIAMETER, this);
        m_spinner->setObjectName(QStringLiteral("DraftingSpinner"));
        // on_theme_changed colours only a spinner that already exists, so a new one takes its
        // colour from the current palette here.
        m_spinner->set_color(m_palette["primary"]);
        // The cast relies on the constructor having installed a QHBoxLayout. Inserting at the
        // dot's index puts the spinner between the name and the dot.
        auto* row = static_cast<QHBoxLayout*>(layout());
        row->insertWidget(row->indexOf(m_dot), m_spinner);
    }
    m_spinner->setVisible(drafting);
    if (drafting)
        m_spinner->start();
    else
        m_spinner->stop();
}

// The counts are stored before the accessible name is rebuilt, since that reads them. 3 of 4 gives
// a progress of 0.75; a total of 0 counts as no progress and avoids a division by zero. Without
// the cast, integer division would give 0 until everything is done.
void TopicRow::update_counts(int done_count, int total_count) {
    m_done = done_count;
    m_total = total_count;
    retranslate_ui();
    m_progress = total_count > 0 ? static_cast<double>(done_count) / total_count : 0.0;
    // The active pill never shows the fill; it appears once the row becomes inactive.
    if (!m_active)
        apply_style();
}

// The palette is replaced first, because both the spinner colour and apply_style read it.
void TopicRow::on_theme_changed(bool is_dark) {
    m_palette = theme::colors_for(is_dark);
    if (m_spinner)
        m_spinner->set_color(m_palette["primary"]);
    apply_style();
}

// Also called when the counts change, as the spoken name contains them. A QLocale built without
// arguments is the default locale of that moment, so the digits follow a later change of it.
void TopicRow::retranslate_ui() {
    const QLocale locale;
    setAccessibleName(locale_service::tr(strings::A11Y_TOPIC_DONE_SHARE,
                                         {{QStringLiteral("name"), m_topic_name},
                                          {QStringLiteral("done"), locale.toString(m_done)},
                                          {QStringLiteral("total"), locale.toString(m_total)}}));
}

// Rebuilds the whole sheet from the active state, progress and palette, so it has to run after any
// of them changes. setStyleSheet replaces the former sheet entirely, which is why the dot and
// focus rules are appended in both cases.
void TopicRow::apply_style() {
    const auto& c = m_palette;
    const QString dot = QStringLiteral("#NotifDot { background: %1; border-radius: 4px; }"
                                       "#TopicRow:focus { border: 2px solid %2; }")
                            .arg(c["error"], c["primary"]);
    if (m_active) {
        setStyleSheet(QStringLiteral("#TopicRow { background: %1; margin: 2px 8px 2px 4px;"
                                     " border-radius: 28px; }"
                                     "#TopicRow:hover { background: %2; }"
                                     "#TopicRowName { color: %3; background: transparent; }")
                          .arg(c["primary_container"], c["state_primary_hover_active"],
                               c["on_primary_container"]) +
                      dot);
    } else {
        // Without a margin the gradient spans the full width of the row, so the tinted part is the
        // true share of it. The hover rule replaces the background, and the fill with it, while
        // the pointer is over the row.
        setStyleSheet(QStringLiteral("#TopicRow { background: %1; margin: 0px;"
                                     " border-radius: 0px; }"
                                     "#TopicRow:hover { background: %2; }"
                                     "#TopicRowName { color: %3; background: transparent; }")
                          .arg(progress_fill(m_progress, m_color), c["state_surface_hover"],
                               c["on_surface_variant"]) +
                      dot);
    }
}

// Reacts to the press, not the release. Mouse events arrive accepted, so ignoring has to be
// explicit.
void TopicRow::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton && m_topic_id != 0)
        emit clicked(m_topic_id);
    // The press continues to the parents unchanged.
    event->ignore();
}

void TopicRow::contextMenuEvent(QContextMenuEvent* event) {
    show_menu(event->globalPos());
}

// Handles Return, Enter and Space to select, Delete to ask for removal, Up and Down to move on,
// and the menu key or Shift+F10 for the menu. Other keys go to the base class, so that parents can
// still use them.
void TopicRow::keyPressEvent(QKeyEvent* event) {
    const bool menu_key = event->key() == Qt::Key_Menu ||
                          (event->key() == Qt::Key_F10 && event->modifiers() == Qt::ShiftModifier);
    // Shift is tolerated because Shift+F10 needs it, and the keypad flag because Enter on the
    // numeric pad carries it. Any other modifier, such as Ctrl or Alt, leaves the key to the base
    // class.
    const Qt::KeyboardModifiers others =
        event->modifiers() & ~(Qt::KeypadModifier | Qt::ShiftModifier);
    if (m_topic_id == 0 || others != Qt::NoModifier) {
        QWidget::keyPressEvent(event);
        return;
    }
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Space:
        emit clicked(m_topic_id);
        break;
    case Qt::Key_Delete:
        emit delete_requested(m_topic_id);
        break;
    case Qt::Key_Up:
        // A row does not know its neighbours, so it sends its own id and a direction and the list
        // works out the target.
        emit step_requested(m_topic_id, -1);
        break;
    case Qt::Key_Down:
        emit step_requested(m_topic_id, 1);
        break;
    default:
        // F10 without Shift ends up here too and is passed on.
        if (!menu_key) {
            QWidget::keyPressEvent(event);
            return;
        }
        // A key press has no pointer position, so the menu opens at the middle of the row.
        show_menu(mapToGlobal(QPoint(width() / 2, height() / 2)));
    }
    event->accept();
}

void TopicRow::show_menu(const QPoint& global_pos) {
    if (m_topic_id == 0)
        return;
    QMenu menu(this);
    menu.setStyleSheet(theme::menu_style(m_palette));
    QAction* edit = menu.addAction(locale_service::tr(strings::ITEM_CARD_MENU_EDIT));
    menu.addSeparator();
    QAction* remove = menu.addAction(locale_service::tr(strings::DIALOG_BTN_DELETE));
    remove->setObjectName(QStringLiteral("DeleteAction"));
    // exec() blocks until the menu closes and returns null when nothing was chosen; null matches
    // neither action, so no signal is sent.
    const QAction* chosen = menu.exec(global_pos);
    if (chosen == edit)
        emit edit_requested(m_topic_id);
    else if (chosen == remove)
        emit delete_requested(m_topic_id);
}

// Stacks the new-topic button, review entry, heading, scroll area and empty state from top to
// bottom. The list starts out empty, so the placeholder is visible and the row container hidden
// until set_topics swaps them.
TopicListWidget::TopicListWidget(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("TopicListWidget"));
    setAttribute(Qt::WA_StyledBackground);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 12, 0, 0);
    layout->setSpacing(0);

    auto* fab_box = new QWidget(this);
    fab_box->setObjectName(QStringLiteral("NewTopicFabBox"));
    auto* fab_layout = new QHBoxLayout(fab_box);
    fab_layout->setContentsMargins(16, 0, 16, 0);
    m_new_topic = new QPushButton(fab_box);
    m_new_topic->setObjectName(QStringLiteral("NewTopicFab"));
    m_new_topic->setFixedHeight(56);
    m_new_topic->setCursor(Qt::PointingHandCursor);
    QFont fab_font = m_new_topic->font();
    fab_font.setPixelSize(theme::TS_TITLE_MEDIUM);
    fab_font.setWeight(QFont::Medium);
    m_new_topic->setFont(fab_font);
    fab_layout->addWidget(m_new_topic);
    layout->addWidget(fab_box);
    layout->addSpacing(16);

    auto* review_box = new QWidget(this);
    review_box->setObjectName(QStringLiteral("ReviewEntryBox"));
    auto* review_layout = new QHBoxLayout(review_box);
    review_layout->setContentsMargins(16, 0, 16, 12);
    m_review_entry = new ReviewDueButton(review_box);
    review_layout->addWidget(m_review_entry);
    layout->addWidget(review_box);
    // The box's margins only while the entry shows.
    review_box->hide();
    connect(m_review_entry, &QPushButton::clicked, this, &TopicListWidget::review_requested);

    m_heading = new QLabel(this);
    m_heading->setObjectName(QStringLiteral("TopicsHeading"));
    QFont heading_font = m_heading->font();
    heading_font.setPixelSize(theme::TS_LABEL_MEDIUM);
    heading_font.setWeight(QFont::Medium);
    m_heading->setFont(heading_font);
    layout->addWidget(m_heading);

    m_scroll = new QScrollArea(this);
    m_scroll->setObjectName(QStringLiteral("TopicScroll"));
    // Makes the container follow the width of the viewport. With the horizontal scroll bar off,
    // long names are elided instead of widening the list.
    m_scroll->setWidgetResizable(true);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_container = new QWidget;
    m_container->setObjectName(QStringLiteral("TopicListContainer"));
    m_list_layout = new QVBoxLayout(m_container);
    m_list_layout->setContentsMargins(0, 0, 0, 0);
    m_list_layout->setSpacing(2);
    // The stretch takes the spare height, so that a few rows stay together at the top.
    m_list_layout->addStretch(1);
    m_scroll->setWidget(m_container);
    layout->addWidget(m_scroll, 1);

    m_empty_state = new QWidget(this);
    m_empty_state->setObjectName(QStringLiteral("TopicEmptyState"));
    auto* empty_layout = new QVBoxLayout(m_empty_state);
    empty_layout->setContentsMargins(16, 32, 16, 16);
    empty_layout->setSpacing(8);
    empty_layout->setAlignment(Qt::AlignHCenter);
    auto* empty_icon = new QLabel(QStringLiteral("\U0001F4C2"), m_empty_state);
    empty_icon->setObjectName(QStringLiteral("TopicEmptyIcon"));
    empty_icon->setAlignment(Qt::AlignCenter);
    m_empty_text = new QLabel(m_empty_state);
    m_empty_text->setObjectName(QStringLiteral("TopicEmptyText"));
    m_empty_text->setAlignment(Qt::AlignCenter);
    m_empty_text->setWordWrap(true);
    m_empty_link = new QPushButton(m_empty_state);
    m_empty_link->setObjectName(QStringLiteral("TopicEmptyLink"));
    m_empty_link->setFlat(true);
    m_empty_link->setCursor(Qt::PointingHandCursor);
    empty_layout->addWidget(empty_icon, 0, Qt::AlignHCenter);
    empty_layout->addWidget(m_empty_text, 0, Qt::AlignHCenter);
    empty_layout->addWidget(m_empty_link, 0, Qt::AlignHCenter);
    layout->addWidget(m_empty_state);
    m_container->hide();

    connect(m_new_topic, &QPushButton::clicked, this, &TopicListWidget::add_topic_requested);
    connect(m_empty_link, &QPushButton::clicked, this, &TopicListWidget::add_topic_requested);

    restyle(theme::is_dark());
    retranslate_ui();
    connect(theme::theme_changed(), &theme::ThemeSignal::changed, this, &TopicListWidget::restyle);
    connect(locale_service::locale_changed(), &locale_service::LocaleSignal::changed, this,
            &TopicListWidget::retranslate_ui);
}

// Walks m_order, since the order of m_rows need not be the displayed one.
QList<TopicRow*> TopicListWidget::rows() const {
    QList<TopicRow*> result;
    for (const qint64 id : m_order)
        result << m_rows.value(id);
    return result;
}

// Replaces all rows. Selection, pending dots, drafting spinners and keyboard focus are carried
// over by topic id; the done counts are not, so update_topic_counts has to be called again for the
// new rows.
void TopicListWidget::set_topics(const QList<Topic>& topics) {
    // Read before the old rows are dropped, since their focus cannot be asked for afterwards. The
    // place is kept as well, in case the topic itself is gone.
    std::optional<std::pair<qint64, qsizetype>> focused; // topic id and place of the focused row
    for (qsizetype i = 0; i < m_order.size(); ++i)
        if (m_rows.value(m_order.at(i))->hasFocus())
            focused = {m_order.at(i), i};
    // Empties the layout, including the stretch, which has no widget. Items from takeAt belong to
    // the caller and are deleted here. The rows are deleted later, because this rebuild may have
    // been set off by a signal from one of them, whose handler is still running.
    while (QLayoutItem* item = m_list_layout->takeAt(0)) {
        if (QWidget* widget = item->widget())
            widget->deleteLater();
        delete item;
    }
    m_rows.clear();
    m_order.clear();

    for (const Topic& topic : topics) {
        // A topic without an id could not be addressed by any signal, and a repeated id would
        // leave two rows behind one entry: the first one wins.
        if (!topic.id || m_rows.contains(*topic.id))
            continue;
        auto* row = new TopicRow(topic, m_container);
        connect(row, &TopicRow::clicked, this, &TopicListWidget::on_row_clicked);
        connect(row, &TopicRow::edit_requested, this, &TopicListWidget::edit_topic_requested);
        connect(row, &TopicRow::delete_requested, this, &TopicListWidget::delete_topic_requested);
        connect(row, &TopicRow::step_requested, this, &TopicListWidget::focus_step);
        // The sets are kept by id and outlive the rows, so a mark set before its topic was loaded
        // shows up here.
        row->set_pending(m_pending_topics.contains(*topic.id));
        row->set_drafting(m_drafting_topics.contains(*topic.id));
        m_list_layout->addWidget(row);
        m_rows.insert(*topic.id, row);
        m_order << *topic.id;
    }
    // The loop above took the stretch out with the rows, so it is added again, after the last row.
    m_list_layout->addStretch(1);

    // The selection is restored without topic_selected, as the user chose nothing new. If the
    // active topic is gone, the selection is dropped, also without a signal.
    if (m_active_id && m_rows.contains(*m_active_id))
        m_rows.value(*m_active_id)->set_active(true);
    else
        m_active_id.reset();
    // Tab enters the list at the active row, or else at the first. An empty list passes null,
    // which is fine since there are no rows to go through.
    set_tab_stop(m_active_id ? m_rows.value(*m_active_id)
                             : (m_order.isEmpty() ? nullptr : m_rows.value(m_order.first())));

    const bool has_rows = !m_rows.isEmpty();
    m_container->setVisible(has_rows);
    m_empty_state->setVisible(!has_rows);
    // The focus stays on its topic; a deleted topic's row hands it to the row now in its place,
    // else the one above, else the new-topic button. The rows just built would show only once
    // the event loop runs, too late to take the focus now.
    if (!focused)
        return;
    for (TopicRow* row : std::as_const(m_rows))
        row->show();
    // With the second of three rows deleted, place 1 now holds the former third row, which takes
    // the focus. With the last one deleted, place 2 is past the end, and min(2, 1) picks the row
    // above it.
    if (m_rows.contains(focused->first))
        focus_row(m_rows.value(focused->first));
    else if (!m_order.isEmpty())
        focus_row(m_rows.value(m_order.at(std::min(focused->second, m_order.size() - 1))));
    else
        m_new_topic->setFocus(Qt::OtherFocusReason);
}

// An id without a row is ignored, since value() returns null for it.
void TopicListWidget::update_topic_counts(qint64 topic_id, int done_count, int total_count) {
    if (TopicRow* row = m_rows.value(topic_id))
        row->update_counts(done_count, total_count);
}

// Selecting from code acts like a click, but does nothing for the topic already active, so
// topic_selected is not sent a second time.
void TopicListWidget::select_topic(qint64 topic_id) {
    if (!m_rows.contains(topic_id) || m_active_id == topic_id)
        return;
    on_row_clicked(topic_id);
}

// Sends no signal and leaves the tab stop where it was, so the list stays reachable by keyboard.
void TopicListWidget::clear_selection() {
    if (m_active_id)
        if (TopicRow* row = m_rows.value(*m_active_id))
            row->set_active(false);
    m_active_id.reset();
}

void TopicListWidget::refresh_notification_dots_by_topic(
    const QSet<qint64>& topic_ids_with_pending) {
    // The new set replaces the former one, so topics missing from it lose their dot. It is kept
    // for the next rebuild of the rows.
    m_pending_topics = topic_ids_with_pending;
    for (auto it = m_rows.begin(); it != m_rows.end(); ++it)
        it.value()->set_pending(topic_ids_with_pending.contains(it.key()));
}

// Changes one topic at a time. The set is updated even when the topic has no row, so that
// set_topics can apply it later.
void TopicListWidget::set_drafting(qint64 topic_id, bool drafting) {
    if (drafting)
        m_drafting_topics.insert(topic_id);
    else
        m_drafting_topics.remove(topic_id);
    if (TopicRow* row = m_rows.value(topic_id))
        row->set_drafting(drafting);
}

void TopicListWidget::set_reviews_due(int count) {
    m_review_entry->set_count(count);
    // The parent is the box around the entry. Hiding only the button would leave the box's margins
    // as a gap.
    m_review_entry->parentWidget()->setVisible(count > 0);
}

// The one path to a new selection, for clicks, keys and select_topic. A click on the active row
// keeps it active and sends topic_selected again. The signal comes last, so that its receivers
// find the new state already in place.
void TopicListWidget::on_row_clicked(qint64 topic_id) {
    if (!m_rows.contains(topic_id))
        return;
    if (m_active_id && *m_active_id != topic_id)
        if (TopicRow* previous = m_rows.value(*m_active_id))
            previous->set_active(false);
    m_active_id = topic_id;
    m_rows.value(topic_id)->set_active(true);
    set_tab_stop(m_rows.value(topic_id));
    emit topic_selected(topic_id);
}

// Moves only the focus; the selection follows when the user presses Return or Space. At either end
// the focus stays put instead of wrapping around.
void TopicListWidget::focus_step(qint64 topic_id, int step) {
    const qsizetype at = m_order.indexOf(topic_id) + step;
    if (at < 0 || at >= m_order.size())
        return;
    focus_row(m_rows.value(m_order.at(at)));
}

// Moving the tab stop along means that tabbing out of the list and back returns to this row. The
// zero margins scroll no further than needed to show it.
void TopicListWidget::focus_row(TopicRow* row) {
    set_tab_stop(row);
    row->setFocus(Qt::OtherFocusReason);
    m_scroll->ensureWidgetVisible(row, 0, 0);
}

// Keeps a single row in the Tab order, so that Tab passes the list in one step and the arrow keys
// move inside it. The other rows can still take the focus by a click or by setFocus.
void TopicListWidget::set_tab_stop(TopicRow* row) {
    for (TopicRow* each : std::as_const(m_rows))
        each->setFocusPolicy(each == row ? Qt::StrongFocus : Qt::ClickFocus);
}

// Styles the parts by object name, while the rows carry style sheets of their own. The
// placeholders follow the order of the arguments: %8 and %9 each serve several rules, so a new
// colour has to be added at the end or the numbers shift.
void TopicListWidget::restyle(bool is_dark) {
    const auto c = theme::colors_for(is_dark);
    setStyleSheet(
        QStringLiteral(
            "#TopicListWidget { background: %1; }"
            "#NewTopicFabBox, #ReviewEntryBox, #TopicListContainer, #TopicEmptyState, #TopicScroll,"
            " #TopicScroll > QWidget > QWidget { background: transparent; border: none; }"
            "#NewTopicFab { background: %2; color: %3; border: none; border-radius: %4;"
            " font-size: %5px; font-weight: 500; }"
            "#NewTopicFab:hover { background: %6; }"
            "#NewTopicFab:pressed { background: %7; }"
            "#NewTopicFab:focus { border: 2px solid %9; }"
            "#TopicsHeading { color: %8; padding: 0px 28px 4px 28px; letter-spacing: 0.5px;"
            " background: transparent; }"
            "#TopicEmptyIcon { font-size: 32px; background: transparent; }"
            "#TopicEmptyText { color: %8; font-size: 12px; background: transparent; }"
            "#TopicEmptyLink { color: %9; font-size: 12px; text-decoration: underline;"
            " border: none; background: transparent; }")
            .arg(c["surface_container_low"], c["primary_container"], c["on_primary_container"],
                 QString::fromLatin1(theme::SHAPE_LARGE), QString::number(theme::TS_TITLE_MEDIUM),
                 c["primary_container_hover"], c["primary_container_pressed"],
                 c["on_surface_variant"], c["primary"]));
}

// The plus sign is added here and is not part of the translated text. The rows listen to the same
// signal and renew their names themselves.
void TopicListWidget::retranslate_ui() {
    m_new_topic->setText(QStringLiteral("+ ") +
                         locale_service::tr(strings::SIDEBAR_NEW_TOPIC_BUTTON));
    m_heading->setText(locale_service::tr(strings::TOPICS_HEADING));
    m_empty_text->setText(locale_service::tr(strings::SIDEBAR_EMPTY_STATE));
    m_empty_link->setText(locale_service::tr(strings::SIDEBAR_EMPTY_STATE_CTA));
}
