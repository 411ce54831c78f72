/*
 * Describes the program's live widgets as JSON on a timer, for a script outside the process. Each
 * tick first serves a waiting picture request, then builds a snapshot with state_now and replaces
 * the file. state_now joins the main window's part with parts that hold whichever window is up:
 * top-level windows, the modal dialog, the popup menu and the focus. The helpers below it turn
 * single widgets into JSON, and place gives a click position or null. Widgets are looked up anew
 * on each tick and no pointer is kept, so pages and dialogs may come and go in between.
 */
#include "state_hook.h"

#include "db/client.h"
#include "views/animated_controls.h"
#include "views/app_bar.h"
#include "views/components.h"
#include "views/home_view.h"
#include "views/item_card.h"
#include "views/items_panel.h"
#include "views/main_window.h"
#include "views/spotlight_overlay.h"
#include "views/topic_list_widget.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QApplication>
#include <QCheckBox>
#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSaveFile>
#include <QStackedWidget>
#include <QTimer>

#include <nlohmann/json.hpp>

#include <exception>

namespace e2e {
namespace {

using nlohmann::json;

constexpr int INTERVAL_MS = 100;

// toStdString gives UTF-8, which the JSON library's dump() needs; it throws on other bytes.
std::string text(const QString& value) {
    return value.toStdString();
}

// The on-screen centre of a shown widget, or null.
json place(const QWidget* widget) {
    // isVisible is also false when a parent is hidden, so a control on a page not showing gives
    // null. Accepting a null pointer lets callers pass on a failed lookup as it is.
    if (!widget || !widget->isVisible())
        return nullptr;
    // A button of 100 by 40 with its top left corner at (200, 300) has its rect centre at (49,
    // 19), so this gives (249, 319).
    const QPoint at = widget->mapToGlobal(widget->rect().center());
    return {{"x", at.x()}, {"y", at.y()}};
}

// Searches at any depth and takes in check boxes and radio buttons that carry text. A button with
// only an icon is left out, since it has no text to be found by.
json buttons_of(const QWidget* window) {
    json buttons = json::array();
    for (const QAbstractButton* button : window->findChildren<QAbstractButton*>())
        if (button->isVisible() && !button->text().isEmpty())
            buttons.push_back({{"text", text(button->text())}, {"at", place(button)}});
    return buttons;
}

json sidebar_of(const TopicListWidget* list) {
    json rows = json::array();
    for (const TopicRow* row : list->rows()) {
        // The label is found by its object name, which must stay the same where the row is built;
        // otherwise the name comes out empty.
        const auto* name = row->findChild<QLabel*>(QStringLiteral("TopicRowName"));
        rows.push_back({{"id", row->topic_id()},
                        {"name", text(name ? name->text() : QString())},
                        {"active", row->is_active()},
                        {"pending", row->is_pending()},
                        {"drafting", row->is_drafting()},
                        {"progress", row->progress()},
                        {"at", place(row)}});
    }
    return rows;
}

json home_of(const HomeView* home) {
    json cards = json::array();
    for (const TopicCard* card : home->cards())
        cards.push_back({{"id", card->topic_id()},
                         {"name", text(card->name())},
                         {"count", text(card->count_text())},
                         {"at", place(card)}});
    return cards;
}

json panel_of(const ItemsPanel* panel) {
    json items = json::array();
    for (const RoadmapItem& item : panel->items()) {
        // An item without an id cannot be looked up: it is listed with id 0 and a null check
        // position.
        const ItemCard* card = item.id ? panel->card(*item.id) : nullptr;
        items.push_back({{"id", item.id.value_or(0)},
                         {"title", text(item.title)},
                         {"done", item.is_done},
                         {"check", place(card ? card->check_circle() : nullptr)}});
    }
    return {{"name", text(panel->name_label()->text())},
            {"progress", panel->progress_bar()->value()},
            {"items", items},
            {"add", place(panel->add_button())},
            {"empty_add", place(panel->empty_add_button())}};
}

// A text field's content; a password field's only as its length, so no secret reaches a file.
json field_of(const QWidget* field) {
    json state = {
        {"name", text(field->objectName())}, {"at", place(field)}, {"focus", field->hasFocus()}};
    // Any echo mode but Normal counts as hidden, so NoEcho and PasswordEchoOnEdit fields also give
    // just a length. A reader finds either "text" or "hidden_length" for a line edit.
    if (const auto* line = qobject_cast<const QLineEdit*>(field)) {
        if (line->echoMode() == QLineEdit::Normal)
            state["text"] = text(line->text());
        else
            state["hidden_length"] = line->text().size();
    } else if (const auto* plain = qobject_cast<const QPlainTextEdit*>(field)) {
        state["text"] = text(plain->toPlainText());
    }
    return state;
}

json modal_of() {
    // With a message box open over a dialog, this is the box; the dialog beneath is not described
    // until the box closes.
    QWidget* modal = QApplication::activeModalWidget();
    if (!modal)
        return nullptr;
    // The text fields in tab order, and by object name for a click that puts the focus where
    // the typing goes.
    json fields = json::object();
    json field_list = json::array();
    json checks = json::array();
    json errors = json::array();
    for (const QWidget* child : modal->findChildren<QWidget*>()) {
        if (!child->isVisible())
            continue;
        if (qobject_cast<const QLineEdit*>(child) || qobject_cast<const QPlainTextEdit*>(child)) {
            // A field without an object name appears in field_list alone. Fields sharing a name
            // share one key in fields, and the last one visited wins.
            field_list.push_back(field_of(child));
            if (!child->objectName().isEmpty())
                fields[text(child->objectName())] = place(child);
        } else if (const auto* check = qobject_cast<const QCheckBox*>(child)) {
            checks.push_back({{"checked", check->isChecked()}, {"focus", check->hasFocus()}});
        } else if (const auto* label = qobject_cast<const QLabel*>(child);
                   label && label->objectName().contains(QLatin1String("Error")) &&
                   !label->text().isEmpty()) {
            // An error line is a visible, non-empty label with "Error" in its object name, in that
            // case. A label named otherwise is not reported.
            errors.push_back(text(label->text()));
        }
    }
    json state = {{"class", modal->metaObject()->className()},
                  {"title", text(modal->windowTitle())},
                  {"active", QApplication::activeWindow() == modal},
                  {"buttons", buttons_of(modal)},
                  {"fields", fields},
                  {"field_list", field_list},
                  {"checks", checks},
                  {"errors", errors}};
    // Only a message box adds this key, so a reader must check for it on other dialogs.
    if (const auto* box = qobject_cast<QMessageBox*>(modal))
        state["text"] = text(box->text());
    return state;
}

// Every top-level window Qt shows, for a failure that must say which one was left on screen.
json windows_of() {
    json windows = json::array();
    for (const QWidget* widget : QApplication::topLevelWidgets())
        if (widget->isVisible())
            windows.push_back({{"class", widget->metaObject()->className()},
                               {"title", text(widget->windowTitle())},
                               {"active", QApplication::activeWindow() == widget}});
    return windows;
}

json popup_of() {
    // With a submenu open this is the submenu, the topmost popup. A popup of another kind, such as
    // a combo box's list, gives null.
    const auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    if (!menu)
        return nullptr;
    json actions = json::array();
    for (QAction* action : menu->actions()) {
        if (action->isSeparator())
            continue;
        // Menu entries are not widgets, so place cannot serve here; the menu itself knows each
        // entry's rectangle.
        const QPoint at = menu->mapToGlobal(menu->actionGeometry(action).center());
        actions.push_back({{"text", text(action->text())},
                           {"at", {{"x", at.x()}, {"y", at.y()}}},
                           {"active", menu->activeAction() == action}});
    }
    return {{"actions", actions}};
}

// The node holding the keyboard focus as a screen reader announces it: the keyboard journey
// presses Tab until the node it wants is reached. In a list, the focused row.
json focus_of() {
    QWidget* widget = QApplication::focusWidget();
    if (!widget)
        return nullptr;
    json state = {{"class", widget->metaObject()->className()},
                  {"window", text(widget->window()->windowTitle())}};
    QAccessibleInterface* node = QAccessible::queryAccessibleInterface(widget);
    if (QAccessibleInterface* child = node ? node->focusChild() : nullptr)
        node = child;
    // Without an accessible node, only the class and window are written, and name, role and
    // checked are absent.
    if (node) {
        state["name"] = text(node->text(QAccessible::Name));
        state["role"] = static_cast<int>(node->role());
        state["checked"] = node->state().checked != 0;
    }
    return state;
}

// The page is told from the type of the current widget, and just that page's details are added.
// The two counts cover all descendants, so a page left alive behind the current one shows up in
// them.
json main_window_state(MainWindow* window) {
    QWidget* page = window->content_area()->currentWidget();
    json state = {
        {"window_visible", window->isVisible()},
        {"page", qobject_cast<HomeView*>(page)     ? "home"
                 : qobject_cast<ItemsPanel*>(page) ? "items"
                                                   : "none"},
        {"home_views", window->findChildren<HomeView*>().size()},
        {"items_panels", window->findChildren<ItemsPanel*>().size()},
        {"sidebar", sidebar_of(window->topic_list())},
        {"new_topic", place(window->topic_list()->new_topic_button())},
        {"brand", place(window->app_bar()->brand())},
    };
    if (auto* home = qobject_cast<HomeView*>(page))
        state["home"] = home_of(home);
    if (auto* panel = qobject_cast<ItemsPanel*>(page))
        state["panel"] = panel_of(panel);
    const SpotlightOverlay* spotlight = window->spotlight();
    // An overlay still on screen while it closes already counts as not visible.
    state["spotlight"] = {{"visible", spotlight->isVisible() && !spotlight->is_closing()},
                          {"query", text(spotlight->input()->text())},
                          {"results", spotlight->results().size()}};
    return state;
}

MainWindow* main_window() {
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (auto* window = qobject_cast<MainWindow*>(widget))
            return window;
    return nullptr;
}

json state_now() {
    MainWindow* window = main_window();
    // Before a main window exists, as during a first dialog, its part shrinks to window_visible;
    // the keys added below are present either way.
    json state = window ? main_window_state(window) : json{{"window_visible", false}};
    state["time"] = text(QDateTime::currentDateTime().toString(Qt::ISODateWithMs));
    state["windows"] = windows_of();
    state["modal"] = modal_of();
    state["popup"] = popup_of();
    state["focus"] = focus_of();
    // If the client cannot be had, the count is null and the rest of the snapshot is still
    // written. The exception must not escape into the event loop.
    try {
        state["requests"] = client::get_client().request_count();
    } catch (const std::exception&) {
        state["requests"] = nullptr;
    }
    return state;
}

// Pictures of every shown window as Qt paints it: a screenshot of the X screen shows a
// translucent dialog as a black square where no compositor runs.
void grab_windows(const QString& folder) {
    int index = 0;
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (!widget->isVisible())
            continue;
        // The number rises for shown windows only, so names run without gaps from window-1. A
        // later request overwrites pictures with the same number and class.
        widget->grab().save(QStringLiteral("%1/window-%2-%3.png")
                                .arg(folder)
                                .arg(++index)
                                .arg(QLatin1String(widget->metaObject()->className())));
    }
}

} // namespace

void install_state_hook() {
    const QString path = qEnvironmentVariable("QUILLMARK_E2E_STATE");
    if (path.isEmpty())
        return;
    // Owned by the application, so it outlives any window. It keeps ticking while a modal dialog
    // runs its own event loop, which is how dialogs get reported.
    auto* timer = new QTimer(qApp);
    timer->setObjectName(QStringLiteral("E2eStateTimer"));
    QObject::connect(timer, &QTimer::timeout, qApp, [path] {
        const QString grab_request = path + QStringLiteral(".grab");
        if (QFile::exists(grab_request)) {
            grab_windows(QFileInfo(path).absolutePath());
            // Renamed after the pictures are saved, so the new name tells the script they are
            // ready. QFile::rename does not overwrite: the script must remove an old .grabbed file
            // before asking again, or the request stays and is served on each tick.
            QFile::rename(grab_request, path + QStringLiteral(".grabbed"));
        }
        QSaveFile file(path);
        if (!file.open(QIODevice::WriteOnly))
            return;
        file.write(QByteArray::fromStdString(state_now().dump()));
        // Only commit replaces the previous snapshot; if writing failed, the old file stays and
        // the next tick tries again.
        file.commit();
    });
    timer->start(INTERVAL_MS);
}

} // namespace e2e
