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
#include <QApplication>
#include <QDialog>
#include <QFile>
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

std::string text(const QString& value) {
    return value.toStdString();
}

// The on-screen centre of a shown widget, or null.
json place(const QWidget* widget) {
    if (!widget || !widget->isVisible())
        return nullptr;
    const QPoint at = widget->mapToGlobal(widget->rect().center());
    return {{"x", at.x()}, {"y", at.y()}};
}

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

json modal_of() {
    QWidget* modal = QApplication::activeModalWidget();
    if (!modal)
        return nullptr;
    // The text fields by object name, for a click that puts the focus where the typing goes.
    json fields = json::object();
    for (const QWidget* field : modal->findChildren<QWidget*>())
        if ((qobject_cast<const QLineEdit*>(field) || qobject_cast<const QPlainTextEdit*>(field)) &&
            !field->objectName().isEmpty())
            fields[text(field->objectName())] = place(field);
    json state = {{"class", modal->metaObject()->className()},
                  {"title", text(modal->windowTitle())},
                  {"buttons", buttons_of(modal)},
                  {"fields", fields}};
    if (const auto* box = qobject_cast<QMessageBox*>(modal))
        state["text"] = text(box->text());
    return state;
}

json popup_of() {
    const auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    if (!menu)
        return nullptr;
    json actions = json::array();
    for (QAction* action : menu->actions()) {
        if (action->isSeparator())
            continue;
        const QPoint at = menu->mapToGlobal(menu->actionGeometry(action).center());
        actions.push_back({{"text", text(action->text())}, {"at", {{"x", at.x()}, {"y", at.y()}}}});
    }
    return {{"actions", actions}};
}

json state_of(MainWindow* window) {
    QWidget* page = window->content_area()->currentWidget();
    json state = {{"window_visible", window->isVisible()},
                  {"page", qobject_cast<HomeView*>(page)     ? "home"
                           : qobject_cast<ItemsPanel*>(page) ? "items"
                                                             : "none"},
                  {"home_views", window->findChildren<HomeView*>().size()},
                  {"items_panels", window->findChildren<ItemsPanel*>().size()},
                  {"sidebar", sidebar_of(window->topic_list())},
                  {"new_topic", place(window->topic_list()->new_topic_button())},
                  {"brand", place(window->app_bar()->brand())},
                  {"modal", modal_of()},
                  {"popup", popup_of()}};
    if (auto* home = qobject_cast<HomeView*>(page))
        state["home"] = home_of(home);
    if (auto* panel = qobject_cast<ItemsPanel*>(page))
        state["panel"] = panel_of(panel);
    const SpotlightOverlay* spotlight = window->spotlight();
    state["spotlight"] = {{"visible", spotlight->isVisible() && !spotlight->is_closing()},
                          {"query", text(spotlight->input()->text())},
                          {"results", spotlight->results().size()}};
    try {
        state["requests"] = client::get_client().request_count();
    } catch (const std::exception&) {
        state["requests"] = nullptr;
    }
    return state;
}

} // namespace

void install_state_hook(MainWindow* window) {
    const QString path = qEnvironmentVariable("QUILLMARK_E2E_STATE");
    if (path.isEmpty() || window->findChild<QTimer*>(QStringLiteral("E2eStateTimer")))
        return;
    auto* timer = new QTimer(window);
    timer->setObjectName(QStringLiteral("E2eStateTimer"));
    QObject::connect(timer, &QTimer::timeout, window, [window, path] {
        QSaveFile file(path);
        if (!file.open(QIODevice::WriteOnly))
            return;
        file.write(QByteArray::fromStdString(state_of(window).dump()));
        file.commit();
    });
    timer->start(INTERVAL_MS);
}

} // namespace e2e
