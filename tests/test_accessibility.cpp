// Walks the accessibility tree of every view a person meets, as a screen reader would, and
// fails on each control whose name has no word in it: empty, or only a symbol such as "⋮". A
// control is what has an acting role, an action, the focus or the pointing-hand cursor.

#include "models/records.h"
#include "services/locale_service.h"
#include "views/dialogs/add_item_dialog.h"
#include "views/dialogs/add_topic_dialog.h"
#include "views/dialogs/edit_item_dialog.h"
#include "views/dialogs/edit_topic_dialog.h"
#include "views/dialogs/item_detail_dialog.h"
#include "views/dialogs/login_dialog.h"
#include "views/dialogs/register_dialog.h"
#include "views/dialogs/settings_dialog.h"
#include "views/dialogs/shortcuts_dialog.h"
#include "views/dialogs/tips_dialog.h"
#include "views/home_view.h"
#include "views/items_panel.h"
#include "views/main_window.h"
#include "views/review/review_session_dialog.h"
#include "views/spotlight_overlay.h"
#include "views/topic_list_widget.h"

#include <QAbstractScrollArea>
#include <QAccessible>
#include <QApplication>
#include <QDebug>
#include <QPushButton>
#include <QTest>
#include <QToolButton>
#include <QVariantAnimation>
#include <QVBoxLayout>

#include <algorithm>
#include <functional>
#include <memory>

namespace {

using Builder = std::function<std::unique_ptr<QWidget>()>;

// Roles a person acts on; any other node counts when it takes focus or offers an action.
const QSet<QAccessible::Role> ACTIONABLE_ROLES = {
    QAccessible::PushButton,     QAccessible::CheckBox,       QAccessible::RadioButton,
    QAccessible::ListItem,       QAccessible::ComboBox,       QAccessible::EditableText,
    QAccessible::SpinBox,        QAccessible::Slider,         QAccessible::PageTab,
    QAccessible::MenuItem,       QAccessible::Link,           QAccessible::ButtonMenu,
    QAccessible::ButtonDropDown, QAccessible::ButtonDropGrid, QAccessible::TreeItem,
};

// A node without an action interface offers nothing. Otherwise the answer rests on what is left of
// its action names: a list holding only the focus action becomes empty and gives false, while
// press plus focus leaves press and gives true.
bool offers_action(QAccessibleInterface* node) {
    QAccessibleActionInterface* actions = node->actionInterface();
    if (!actions)
        return false;
    QStringList names = actions->actionNames();
    // Every focusable widget offers focus; that alone is judged by the focus state below.
    names.removeAll(QAccessibleActionInterface::setFocusAction());
    return !names.isEmpty();
}

// A widget that shows the pointing hand takes clicks, whatever role it claims.
bool looks_clickable(QAccessibleInterface* node) {
    // Nodes that stand for no widget give a null cast and so count as not clickable. The
    // WA_SetCursor test matters because cursor() falls back to the parent's cursor: without it,
    // plain labels inside a hand-cursor card would be taken for controls too.
    const auto* widget = qobject_cast<const QWidget*>(node->object());
    return widget && widget->testAttribute(Qt::WA_SetCursor) &&
           widget->cursor().shape() == Qt::PointingHandCursor;
}

// The order counts: scroll bars are ruled out first, so neither an action nor focus can bring them
// back in. Role, action and cursor then each suffice alone, and focus is the last resort.
bool is_actionable(QAccessibleInterface* node) {
    if (node->role() == QAccessible::ScrollBar)
        return false;
    if (ACTIONABLE_ROLES.contains(node->role()) || offers_action(node) || looks_clickable(node))
        return true;
    if (!node->state().focusable)
        return false;
    // A scroll area takes focus only to scroll by keys; what it shows is named on its own.
    return !qobject_cast<QAbstractScrollArea*>(node->object());
}

// Letters and digits of any script count, so an Arabic name passes as well as an English one. "⋮"
// is a symbol and fails, and an empty name fails because any_of over nothing is false.
bool has_word(const QString& name) {
    return std::any_of(name.begin(), name.end(), [](QChar c) { return c.isLetterOrNumber(); });
}

// Gives the role, then the class and, if set, the object name, so the tail of a fault might read
// "QPushButton#More". A node without a QObject is described by its role alone.
QString describe(QAccessibleInterface* node) {
    QString text = qAccessibleRoleString(node->role());
    if (QObject* object = node->object()) {
        text += QLatin1Char(' ') + QString::fromLatin1(object->metaObject()->className());
        if (!object->objectName().isEmpty())
            text += QLatin1Char('#') + object->objectName();
    }
    return text;
}

// Per offending node: its path from the root and the name it has.
void collect(QAccessibleInterface* node, const QString& path, QStringList& faults, int depth = 0) {
    // An invisible node ends the walk for its whole subtree, as a screen reader would not reach
    // its children either. The depth limit bounds the recursion: the root is depth 0, and nodes
    // deeper than 64 are not examined.
    if (!node || !node->isValid() || node->state().invisible || depth > 64)
        return;
    const QString here =
        path.isEmpty() ? describe(node) : path + QStringLiteral(" > ") + describe(node);
    if (is_actionable(node)) {
        const QString name = node->text(QAccessible::Name);
        // The name is quoted in the fault, so an empty one shows as "" and can be told from a lone
        // symbol.
        if (!has_word(name))
            faults << QStringLiteral("%1: name \"%2\"").arg(here, name);
    }
    // Children are visited even below a faulty control, and after their parent, so faults come out
    // in tree order. The self-test below relies on that order.
    for (int i = 0; i < node->childCount(); ++i)
        collect(node->child(i), here, faults, depth + 1);
}

// The root is judged like any other node. It must be visible before this is called: a hidden root
// stops the walk at once and yields an empty list, which reads as a pass. That is why the builders
// below show their view before returning it.
QStringList faults_of(QWidget* root) {
    QStringList faults;
    collect(QAccessible::queryAccessibleInterface(root), QString(), faults);
    return faults;
}

Topic topic(qint64 id, const QString& name, const QString& color) {
    Topic result{name, QStringLiteral("Notes on %1").arg(name), color};
    result.id = id;
    return result;
}

QList<Topic> sample_topics() {
    return {topic(1, QStringLiteral("Data Structures"), QStringLiteral("#E8453C")),
            topic(2, QStringLiteral("Linear Algebra"), QStringLiteral("#1A73E8")),
            topic(3, QStringLiteral("Spanish"), QStringLiteral("#8E24AA"))};
}

// Items get ids and orders 1 to 4, and i < 2 marks the first two done, so views have both finished
// and open items to draw. Index 2 is therefore the open item with id 3, the one sample_tasks()
// refers to.
QList<RoadmapItem> sample_items() {
    QList<RoadmapItem> items;
    for (int i = 0; i < 4; ++i) {
        RoadmapItem item{1, QStringLiteral("Binary search, part %1").arg(i + 1),
                         QStringLiteral("Read the chapter and take notes.")};
        item.id = i + 1;
        item.item_order = i + 1;
        item.is_done = i < 2;
        items << item;
    }
    return items;
}

// The map key has to equal the task's item_id, here 3, since the reader looks the task up by that
// key.
QMap<qint64, ComprehensionTask> sample_tasks() {
    ComprehensionTask task;
    task.item_id = 3;
    task.body = QStringLiteral("Why does each step halve the range?");
    task.id = 1;
    return {{3, task}};
}

// Takes the concrete widget so callers can pass make_unique directly, and hands it back as a
// QWidget. A default QSize is invalid, so leaving the argument out keeps the size the widget picks
// for itself.
template <class Widget>
std::unique_ptr<QWidget> shown(std::unique_ptr<Widget> widget, QSize size = {}) {
    if (size.isValid())
        widget->resize(size);
    widget->show();
    return widget;
}

std::unique_ptr<QWidget> items_panel() {
    auto panel = std::make_unique<ItemsPanel>();
    panel->resize(1000, 800);
    panel->set_topic(sample_topics().first());
    panel->set_items(sample_items(), sample_tasks());
    panel->show();
    // Waits out the entrance animation with 100 ms to spare, so the tree is read once the panel
    // has settled. The duration is taken from the panel, so changing it there needs no change
    // here.
    QTest::qWait(panel->entry_animation()->duration() + 100);
    return panel;
}

std::unique_ptr<QWidget> sidebar() {
    auto list = std::make_unique<TopicListWidget>();
    list->set_topics(sample_topics());
    // The count and the selection both refer to topic 1, so they follow the call that supplies the
    // topics.
    list->update_topic_counts(1, 2, 4);
    list->set_reviews_due(3);
    list->select_topic(1);
    return shown(std::move(list), QSize(280, 420));
}

std::unique_ptr<QWidget> home() {
    auto view = std::make_unique<HomeView>();
    view->set_data(sample_topics(), sample_items());
    // A fixed date keeps the view's input the same whatever day the test runs.
    view->set_reviews(2, {1, 0, 2, 0, 0, 1, 0}, QDate(2026, 3, 10));
    return shown(std::move(view), QSize(1000, 720));
}

// The overlay is a child of the host, which owns it, so returning the host keeps both alive and
// the walk reaches the overlay from there. The query "a" occurs in every sample topic name and
// item title, which gives the search something to match.
std::unique_ptr<QWidget> spotlight() {
    auto host = std::make_unique<QWidget>();
    host->resize(1100, 760);
    auto* overlay = new SpotlightOverlay(host.get());
    host->show();
    overlay->show_spotlight(sample_topics(), sample_items());
    overlay->input()->setText(QStringLiteral("a"));
    QTest::qWait(SpotlightOverlay::ENTRANCE_MS + 100);
    return host;
}

std::unique_ptr<QWidget> review() {
    ItemReview seen;
    seen.stability = 6.3;
    seen.difficulty = 5.2;
    seen.review_count = 2;
    seen.interval_days = 6;
    // The first card carries an earlier review state and full texts, the second has neither, so
    // the session is built from both kinds.
    const QList<ReviewCard> cards = {
        {1, QStringLiteral("Binary search"), QStringLiteral("Halve the range."),
         QStringLiteral("Why O(log n)?"), seen},
        {2, QStringLiteral("Heaps"), QString(), QString(), std::nullopt}};
    auto dialog = std::make_unique<ReviewSessionDialog>(cards, 0.9);
    dialog->show();
    dialog->reveal();
    return dialog;
}

std::unique_ptr<QWidget> settings(int section) {
    ReminderSettings reminders;
    reminders.enabled = true;
    return shown(std::make_unique<SettingsDialog>(
        section, QStringLiteral("2026-03-05T14:07:00+00:00"), QStringLiteral("Laptop"), reminders));
}

// Lists recipes, not widgets: the data function runs before a row's locale is set, so building
// here would create the views under the wrong language. Each builder runs inside its own row
// instead.
QList<std::pair<QString, Builder>> views() {
    QList<std::pair<QString, Builder>> all = {
        {"sign-in", [] { return shown(std::make_unique<LoginDialog>()); }},
        {"registration", [] { return shown(std::make_unique<RegisterDialog>()); }},
        {"window", [] { return shown(std::make_unique<MainWindow>()); }},
        {"sidebar", sidebar},
        {"home", home},
        {"items panel", items_panel},
        {"reader",
         [] {
             // Index 2 is the item with id 3, paired with the task stored under key 3.
             return shown(std::make_unique<ItemDetailDialog>(
                 sample_items().at(2), sample_tasks().value(3), std::nullopt));
         }},
        {"new item", [] { return shown(std::make_unique<AddItemDialog>(5)); }},
        {"edit item",
         [] { return shown(std::make_unique<EditItemDialog>(sample_items().first())); }},
        {"new topic", [] { return shown(std::make_unique<AddTopicDialog>()); }},
        {"edit topic",
         [] { return shown(std::make_unique<EditTopicDialog>(sample_topics().first())); }},
        {"search overlay", spotlight},
        {"review session", review},
        {"tips", [] { return shown(std::make_unique<TipsDialog>(QSet<QString>())); }},
        {"shortcuts",
         [] {
             // This window is never shown. It exists only to supply the shortcut entries and is
             // destroyed when the lambda returns, while the dialog lives on.
             const MainWindow window;
             return shown(std::make_unique<ShortcutsDialog>(window.shortcut_entries()));
         }},
    };
    // Labels for the row names, indexed by section number. The array needs at least SECTION_COUNT
    // entries, so a new section needs a label here too.
    const char* const sections[] = {"appearance", "data",    "reminders",
                                    "review",     "updates", "language"};
    // The lambda captures the section by value because it runs long after the loop variable is
    // gone.
    for (int section = 0; section < SettingsDialog::SECTION_COUNT; ++section)
        all.append({QStringLiteral("settings: ") + sections[section],
                    [section] { return settings(section); }});
    return all;
}

} // namespace

// Lets a builder travel through a test data column. It stands outside the unnamed namespace
// because the macro specialises a Qt template at global scope.
Q_DECLARE_METATYPE(Builder)

class TestAccessibility : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() {
        locale_service::initialize();
        locale_service::follow_layout_direction(qApp);
    }

    // Runs after every row, so an Arabic row does not leave its language to the next test.
    void cleanup() { locale_service::set_locale(QStringLiteral("en")); }

    // The walk itself: a symbol or nothing fails, a word passes, hidden controls are not heard.
    void walk_reports_nameless_controls() {
        QWidget root;
        auto* layout = new QVBoxLayout(&root);
        auto* named = new QPushButton(QStringLiteral("Save"), &root);
        auto* symbol = new QPushButton(QStringLiteral("\u22EE"), &root);
        symbol->setObjectName(QStringLiteral("More"));
        // Two tool buttons start without a name, but one is hidden further down. Of four buttons,
        // "Save" passes and the hidden one is skipped, which leaves two faults: the symbol first,
        // then the empty tool button, in creation order.
        auto* empty = new QToolButton(&root);
        auto* hidden = new QToolButton(&root);
        for (QWidget* widget : {static_cast<QWidget*>(named), static_cast<QWidget*>(symbol),
                                static_cast<QWidget*>(empty), static_cast<QWidget*>(hidden)})
            layout->addWidget(widget);
        root.show();
        hidden->hide();
        const QStringList faults = faults_of(&root);
        QCOMPARE(faults.size(), 2);
        QVERIFY2(faults.at(0).contains(QStringLiteral("#More")), qPrintable(faults.at(0)));
        QVERIFY(faults.at(1).contains(QStringLiteral("QToolButton")));

        // Once both have an accessible name, the same walk must come back clean, which shows that
        // the accessible name is what is judged and not the visible text.
        symbol->setAccessibleName(QStringLiteral("More actions"));
        empty->setAccessibleName(QStringLiteral("Close"));
        QCOMPARE(faults_of(&root), QStringList());
    }

    // Crosses both languages with every view. Row names such as "ar: settings: data" can be given
    // on the command line to run one case.
    void every_control_is_named_data() {
        QTest::addColumn<QString>("locale");
        QTest::addColumn<Builder>("build");
        // English, and Arabic for a language written right to left.
        for (const QString& locale : {QStringLiteral("en"), QStringLiteral("ar")})
            for (const auto& [name, build] : views())
                QTest::newRow(qPrintable(locale + ": " + name)) << locale << build;
    }

    // Every offending node of a view is listed in one warning.
    void every_control_is_named() {
        QFETCH(QString, locale);
        QFETCH(Builder, build);
        // The locale has to be in force before the builder runs, so that the view is constructed
        // in that language.
        locale_service::set_locale(locale);
        const std::unique_ptr<QWidget> view = build();
        // Delivers pending layout and show events before the tree is read.
        QCoreApplication::processEvents();
        const QStringList faults = faults_of(view.get());
        // One message with every path: a test failure's own text is cut at 1024 characters.
        if (!faults.isEmpty())
            qWarning().noquote() << faults.join(QLatin1Char('\n'));
        QVERIFY2(
            faults.isEmpty(),
            qPrintable(
                QStringLiteral("%1 controls without a name, listed above").arg(faults.size())));
    }
};

QTEST_MAIN(TestAccessibility)
#include "test_accessibility.moc"
