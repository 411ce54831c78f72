/*
 * Checks the theme layer from its colour tables up to painted widgets. The early tests look at
 * palettes, stylesheets and icons; the next ones follow a mode from the saved preference or the
 * desktop portal to a dark or light answer; the last ones apply a theme to the application and
 * read pixels from grabbed widgets. The stylesheet, font and theme in force belong to the whole
 * process and init does not reset them, so a test that depends on them applies its own theme
 * first.
 */
#include "views/theme.h"

#include "services/preferences.h"
#include "support/theme_probes.h"
#include "views/animated_controls.h"
#include "views/components.h"
#include "views/topic_list_widget.h"

#include <QApplication>
#include <QCheckBox>
#include <QElapsedTimer>
#include <QHBoxLayout>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QLineEdit>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>

using theme::ThemeMode;

namespace {

// init removes this path, while write_settings writes to the one the preferences service gives.
// Tests start without a saved preference only as long as both name the same file.
QString settings_file() {
    return QDir::homePath() + "/.config/quillmark/settings.json";
}

// Opening for writing cuts off old content, and the file is closed when the function ends, so a
// later read sees the whole text. A failed QVERIFY here returns from this helper only; the calling
// test goes on.
void write_settings(const QByteArray& content) {
    QFile file(preferences::settings_path());
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(content);
}

// Compares channel by channel and ignores alpha. With the default tolerance an expected red of 79
// accepts 71 to 87, which leaves room for smoothed edges.
bool close_to(QColor actual, QColor expected, int tolerance = 8) {
    return qAbs(actual.red() - expected.red()) <= tolerance &&
           qAbs(actual.green() - expected.green()) <= tolerance &&
           qAbs(actual.blue() - expected.blue()) <= tolerance;
}

// Gives failure messages the colour as #AARRGGBB, since close_to itself only answers yes or no.
QString describe(QColor c) {
    return c.name(QColor::HexArgb);
}

} // namespace

class TestTheme : public QObject {
    Q_OBJECT

private slots:
    void init() {
        QFile::remove(settings_file());
        // An empty probe removes the fixed answer of an earlier test, so the system mode asks the
        // desktop portal again. The portal tests below rely on this.
        theme::set_system_dark_probe({});
    }

    void palettes_share_their_keys() {
        const auto light = theme::colors_for(false);
        const auto dark = theme::colors_for(true);
        QCOMPARE(light.size(), 35);
        // A colour added to one palette but not the other fails here; the size above also has to
        // change with every added key.
        QCOMPARE(light.keys(), dark.keys());
        for (const auto& palette : {light, dark})
            for (auto it = palette.begin(); it != palette.end(); ++it)
                QVERIFY2(theme::to_color(*it).isValid(), qPrintable(it.key() + ": " + *it));
        QCOMPARE(light["header_gradient_bottom"], QString(theme::SURFACE));
        QCOMPARE(dark["header_gradient_bottom"], QString(theme::DARK_SURFACE));
        QCOMPARE(light["primary"], QString("#4F72FF"));
        QCOMPARE(dark["primary"], QString("#9DBAFF"));
        QCOMPARE(dark["disabled_fg"], QString(theme::DARK_DISABLED_FG));
    }

    void colour_texts_convert_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QColor>("expected");
        QTest::newRow("hex") << "#4F72FF" << QColor(79, 114, 255);
        // The fourth number is alpha on a scale of 0 to 255, not a fraction: 20 is about 8 % and
        // 97 about 38 %. QColor does not parse this notation from text by itself, so to_color has
        // to.
        QTest::newRow("state layer") << "rgba(79, 114, 255, 20)" << QColor(79, 114, 255, 20);
        QTest::newRow("disabled") << "rgba(226, 226, 233, 97)" << QColor(226, 226, 233, 97);
        QTest::newRow("no spaces") << "rgba(1,2,3,255)" << QColor(1, 2, 3, 255);
    }

    void colour_texts_convert() {
        QFETCH(QString, text);
        QFETCH(QColor, expected);
        QCOMPARE(theme::to_color(text), expected);
    }

    void stylesheets_are_filled_and_point_at_existing_icons() {
        QVERIFY(theme::GLOBAL_QSS != theme::DARK_GLOBAL_QSS);
        for (const QString& qss : {theme::GLOBAL_QSS, theme::DARK_GLOBAL_QSS}) {
            QVERIFY2(!qss.contains('@'), "unfilled template token");
            QStringList images;
            // Captures what stands between the brackets of each url(...), up to the first closing
            // one.
            auto urls = QRegularExpression("url\\(([^)]*)\\)").globalMatch(qss);
            while (urls.hasNext())
                images.append(urls.next().captured(1));
            // Each stylesheet refers to exactly four images, so a new icon in the templates
            // changes this number.
            QCOMPARE(images.size(), 4);
            for (const QString& image : images) {
                // A stylesheet treats a backslash as an escape, so paths need forward slashes on
                // every platform.
                QVERIFY2(QDir::isAbsolutePath(image) && !image.contains('\\'), qPrintable(image));
                QVERIFY2(QFile::exists(image), qPrintable(image));
            }
        }
        QVERIFY(theme::GLOBAL_QSS.contains(theme::icon_path(theme::CHEVRON_UP_ICON)));
        QVERIFY(theme::DARK_GLOBAL_QSS.contains(theme::icon_path(theme::CHEVRON_UP_ICON_DARK)));
    }

    void icons_render_data() {
        // The sizes are the ones the image loader gives when no size is asked for, so they follow
        // the dimensions in the icon files.
        QTest::addColumn<QString>("name");
        QTest::addColumn<QSize>("size");
        QTest::newRow("check") << theme::CHECK_ICON << QSize(18, 18);
        QTest::newRow("up") << theme::CHEVRON_UP_ICON << QSize(10, 6);
        QTest::newRow("down") << theme::CHEVRON_DOWN_ICON << QSize(10, 6);
        QTest::newRow("up dark") << theme::CHEVRON_UP_ICON_DARK << QSize(10, 6);
        QTest::newRow("down dark") << theme::CHEVRON_DOWN_ICON_DARK << QSize(10, 6);
        QTest::newRow("app icon") << theme::APP_ICON << QSize(256, 256);
    }

    void icons_render() {
        QFETCH(QString, name);
        QFETCH(QSize, size);
        const QImage image(theme::icon_path(name));
        QVERIFY2(!image.isNull(), qPrintable(theme::icon_path(name)));
        QCOMPARE(image.size(), size);
        // Counts nearly solid pixels, those with alpha above 200. None means that nothing was
        // drawn; a full count means a plain block instead of a shape, which is allowed for the
        // application icon alone.
        int opaque = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                opaque += image.pixelColor(x, y).alpha() > 200;
        QVERIFY(opaque > 0);
        QVERIFY(opaque < image.width() * image.height() || name == theme::APP_ICON);
    }

    void app_icon_is_the_blue_mark() {
        const QImage icon(theme::icon_path(theme::APP_ICON));
        QCOMPARE(icon.pixelColor(0, 0).alpha(), 0); // rounded corner
        // The ground colour is sampled on the centre column near the top, away from the white
        // line.
        QVERIFY(close_to(icon.pixelColor(128, 40), QColor(theme::PRIMARY)));
        // The zig-zag's second point (9.5, 12) of the 28-unit grid is white.
        QVERIFY(close_to(icon.pixelColor(9.5 * 256 / 28, 12.5 * 256 / 28), Qt::white, 24));
    }

    void theme_preference_data() {
        QTest::addColumn<QByteArray>("content"); // empty: no file
        QTest::addColumn<ThemeMode>("expected");
        QTest::newRow("no file") << QByteArray() << ThemeMode::LIGHT;
        QTest::newRow("no member") << QByteArray(R"({"locale": "de"})") << ThemeMode::LIGHT;
        QTest::newRow("dark") << QByteArray(R"({"theme": "dark"})") << ThemeMode::DARK;
        QTest::newRow("system") << QByteArray(R"({"theme": "system"})") << ThemeMode::SYSTEM;
        QTest::newRow("light") << QByteArray(R"({"theme": "light"})") << ThemeMode::LIGHT;
        // The names are matched with their case, so "Dark" is unknown and falls back to light, as
        // do the wrong types and the broken JSON below.
        QTest::newRow("other text") << QByteArray(R"({"theme": "Dark"})") << ThemeMode::LIGHT;
        QTest::newRow("number") << QByteArray(R"({"theme": 1})") << ThemeMode::LIGHT;
        QTest::newRow("array") << QByteArray(R"(["dark"])") << ThemeMode::LIGHT;
        QTest::newRow("damaged") << QByteArray(R"({"theme": "dark")") << ThemeMode::LIGHT;
    }

    void theme_preference() {
        QFETCH(QByteArray, content);
        QFETCH(ThemeMode, expected);
        if (!content.isEmpty())
            write_settings(content);
        QCOMPARE(theme::load_theme_preference(), expected);
        // The system mode resolves to light here because init left no probe and no portal is
        // running, so dark is the one mode that gives true.
        QCOMPARE(theme::resolve_is_dark(), expected == ThemeMode::DARK);
    }

    void resolve_follows_mode_and_system_data() {
        QTest::addColumn<ThemeMode>("mode");
        QTest::addColumn<bool>("system_dark");
        QTest::addColumn<bool>("expected");
        // In the first two rows the system says the opposite of the mode, which proves that an
        // explicit mode ignores it.
        QTest::newRow("light, system dark") << ThemeMode::LIGHT << true << false;
        QTest::newRow("dark, system light") << ThemeMode::DARK << false << true;
        QTest::newRow("system dark") << ThemeMode::SYSTEM << true << true;
        QTest::newRow("system light") << ThemeMode::SYSTEM << false << false;
    }

    void resolve_follows_mode_and_system() {
        QFETCH(ThemeMode, mode);
        QFETCH(bool, system_dark);
        QFETCH(bool, expected);
        theme::set_system_dark_probe([system_dark] { return system_dark; });
        // An explicit mode is resolved without looking at the file; the saved one is tested
        // afterwards with the same expectation.
        QCOMPARE(theme::resolve_is_dark(mode), expected);
        // Without a mode the saved one counts, read afresh on every call.
        theme::save_theme_preference(mode);
        QCOMPARE(theme::resolve_is_dark(), expected);
    }

    void system_probe_without_portal_is_light() {
        // Tests run on a private session bus (or none) with no desktop portal.
        QCOMPARE(theme::system_prefers_dark(), false);
        QCOMPARE(theme::resolve_is_dark(ThemeMode::SYSTEM), false);
    }

    void system_probe_reads_the_portal() {
        FakePortal portal;
        // Without a session bus there is nowhere to offer the fake portal, so the test is skipped
        // and not failed.
        if (!portal.start())
            QSKIP("no session bus");
        QCOMPARE(theme::system_prefers_dark(), true);
        // The answer must change at once, so system_prefers_dark may not keep an earlier one.
        portal.scheme = 2; // prefers light
        QCOMPARE(theme::system_prefers_dark(), false);
        portal.scheme = 0; // no preference
        QCOMPARE(theme::resolve_is_dark(ThemeMode::SYSTEM), false);
    }

    void theme_in_force_follows_apply_and_the_portal_signal() {
        FakePortal portal;
        if (!portal.start())
            QSKIP("no session bus");
        QSignalSpy spy(theme::theme_changed(), &theme::ThemeSignal::changed);
        theme::apply_theme(qApp, ThemeMode::SYSTEM);
        // Applying the system mode asks the portal once; later checks hold the count at 1.
        QCOMPARE(portal.reads, 1);
        QVERIFY(theme::is_dark());
        QCOMPARE(theme::colors()["primary"], QString(theme::DARK_PRIMARY));
        QCOMPARE(theme::color("primary"), QColor(theme::DARK_PRIMARY));
        QCOMPARE(theme::color("state_surface_hover"), QColor(226, 226, 233, 20));

        // The desktop turns light: the portal's signal carries the value, nothing is asked.
        portal.announce(2);
        // The signal arrives through the event loop, so the test has to wait for it.
        QTRY_VERIFY(!theme::is_dark());
        QCOMPARE(qApp->styleSheet(), theme::GLOBAL_QSS);
        // One notification came from apply_theme and one from the portal's signal.
        QCOMPARE(spy.size(), 2);
        QCOMPARE(spy.last().at(0).toBool(), false);
        QCOMPARE(portal.reads, 1);

        // Outside the system mode the desktop's changes are not followed.
        theme::apply_theme(qApp, ThemeMode::LIGHT);
        portal.announce(1);
        // Nothing is expected to happen, so the test can only leave time for a wrongly followed
        // signal to arrive.
        QTest::qWait(200);
        QVERIFY(!theme::is_dark());
        // The third notification is from applying the light mode, which notifies although the
        // theme was light already. The announcement added none.
        QCOMPARE(spy.size(), 3);
        QCOMPARE(portal.reads, 1);
    }

    // Painting and building many themed widgets reads the theme in force only: no preference
    // file is opened and the portal is not asked, even in the system mode.
    void widgets_read_no_file_and_ask_no_portal() {
        FakePortal portal;
        if (!portal.start())
            QSKIP("no session bus");
        write_settings(R"({"theme": "system"})");
        // This call reads the file and the portal by design. The counting starts after it, so what
        // is counted belongs to the widgets alone.
        theme::apply_theme(qApp);
        QVERIFY(theme::is_dark());
        FileOpenCounter opens(preferences::settings_path());
        QVERIFY(opens.is_watching());
        const int reads_before = portal.reads;

        QWidget window;
        auto* layout = new QVBoxLayout(&window);
        auto* topics = new TopicListWidget(&window);
        QList<Topic> list;
        for (int i = 1; i <= 20; ++i)
            list << Topic{.name = QString("Topic %1").arg(i), .id = i};
        topics->set_topics(list);
        layout->addWidget(topics);
        QList<AppleCheckCircle*> circles;
        for (int i = 0; i < 20; ++i) {
            auto* row = new QHBoxLayout;
            // Everything is parented to the window on the stack, which deletes it at the end of
            // the test. Odd and even indexes mix ticked and empty circles.
            circles << new AppleCheckCircle(i % 2 == 0, &window);
            row->addWidget(circles.last());
            row->addWidget(new AppleToggle(i % 3 == 0, &window));
            row->addWidget(new StatusChip("done", &window));
            row->addWidget(new TimeChip(i, &window));
            row->addWidget(new Md3FilledButton("Go", &window));
            layout->addLayout(row);
        }
        window.resize(900, 1400);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QElapsedTimer elapsed;
        elapsed.start();
        // For about a second every circle changes state roughly every 100 ms, and the waits let
        // the event loop paint the changes. A file or portal read in any paint would show in the
        // counters.
        while (elapsed.elapsed() < 1000) {
            for (AppleCheckCircle* circle : circles)
                circle->setChecked(!circle->isChecked());
            QTest::qWait(100);
        }
        // The circles painted with the dark palette of the theme in force.
        AppleCheckCircle ticked(true);
        // Created ticked and grabbed straight away, so the pixel shows the checked look without a
        // click.
        const QImage image = ticked.grab().toImage();
        QVERIFY(close_to(image.pixelColor(18, 12), QColor(theme::DARK_PRIMARY)));

        QCOMPARE(opens.opens(), 0);
        QCOMPARE(portal.reads, reads_before);
    }

    void apply_sets_stylesheet_font_and_notifies() {
        QSignalSpy spy(theme::theme_changed(), &theme::ThemeSignal::changed);
        write_settings(R"({"theme": "system"})");
        // Set before applying, because apply_theme without a mode resolves the saved preference,
        // here system, through this probe.
        theme::set_system_dark_probe([] { return true; });
        theme::apply_theme(qApp);
        QCOMPARE(qApp->styleSheet(), theme::DARK_GLOBAL_QSS);
        QCOMPARE(spy.size(), 1);
        QCOMPARE(spy.at(0).at(0).toBool(), true);
        QCOMPARE(QApplication::font().family(), QString("Roboto"));
        QCOMPARE(QApplication::font().pixelSize(), 14);

        theme::apply_theme(qApp, ThemeMode::LIGHT);
        QCOMPARE(qApp->styleSheet(), theme::GLOBAL_QSS);
        // The second notification carries the new value even though the saved preference still
        // says system.
        QCOMPARE(spy.at(1).at(0).toBool(), false);
        // Applying does not save.
        QCOMPARE(theme::load_theme_preference(), ThemeMode::SYSTEM);
    }

    void focused_field_has_primary_border_and_steady_text_data() {
        QTest::addColumn<bool>("dark");
        QTest::newRow("light") << false;
        QTest::newRow("dark") << true;
    }

    // Checks that focus thickens the border from one pixel to two without moving the text, in both
    // palettes. The field is grabbed unfocused and focused, and pixels are read from its left edge
    // inwards.
    void focused_field_has_primary_border_and_steady_text() {
        QFETCH(bool, dark);
        theme::apply_theme(qApp, dark ? ThemeMode::DARK : ThemeMode::LIGHT);
        const auto colors = theme::colors_for(dark);
        QWidget window;
        auto* layout = new QVBoxLayout(&window);
        // Takes the focus first, so that the field under test can be grabbed without it.
        auto* other = new QLineEdit(&window);
        auto* field = new QLineEdit("Some text", &window);
        layout->addWidget(other);
        layout->addWidget(field);
        window.resize(300, 120);
        window.show();
        QApplication::setActiveWindow(&window);
        // Widgets gain focus only in an active window, and activation depends on the window
        // system, hence the wait.
        QVERIFY(QTest::qWaitForWindowActive(&window));
        other->setFocus();
        QTRY_VERIFY(other->hasFocus());

        // The cursor's rectangle stands in for the position of the text, which cannot be queried
        // as simply.
        const QRect text_before = field->inputMethodQuery(Qt::ImCursorRectangle).toRect();
        QImage image = field->grab().toImage();
        // Half the height keeps the samples clear of the corners.
        const int mid = image.height() / 2;
        QVERIFY2(close_to(image.pixelColor(0, mid), QColor(colors["outline"])),
                 qPrintable(describe(image.pixelColor(0, mid))));
        // Column 1 already shows the surface, so the unfocused border is one pixel wide.
        QVERIFY(close_to(image.pixelColor(1, mid), QColor(colors["surface"])));

        field->setFocus();
        QTRY_VERIFY(field->hasFocus());
        image = field->grab().toImage();
        for (int x : {0, 1})
            QVERIFY2(close_to(image.pixelColor(x, mid), QColor(colors["primary"])),
                     qPrintable(describe(image.pixelColor(x, mid))));
        // Columns 0 and 1 are primary and column 2 is surface again: two pixels, no more.
        QVERIFY(close_to(image.pixelColor(2, mid), QColor(colors["surface"])));
        QCOMPARE(field->inputMethodQuery(Qt::ImCursorRectangle).toRect(), text_before);
    }

    void checked_box_fills_with_primary() {
        theme::apply_theme(qApp, ThemeMode::LIGHT);
        QCheckBox box("Remind me");
        box.setChecked(true);
        // A widget that is never shown gets no size from a layout, so it takes the one it asks
        // for.
        box.resize(box.sizeHint());
        const QImage image = box.grab().toImage();
        // The indicator sits at the left, vertically centred; its border is primary.
        const int mid = image.height() / 2;
        QVERIFY2(close_to(image.pixelColor(1, mid), QColor(theme::PRIMARY)),
                 qPrintable(describe(image.pixelColor(1, mid))));
        // The tick drawn from check.svg puts white pixels inside the box.
        bool white = false;
        // Both loops end at the first near-white pixel, with each channel at 225 or more, in the
        // left 22 columns.
        for (int y = 0; y < image.height() && !white; ++y)
            for (int x = 0; x < 22 && !white; ++x)
                white = close_to(image.pixelColor(x, y), Qt::white, 30);
        QVERIFY(white);
    }
};

// Widgets need a full QApplication, which this macro creates before the tests run.
QTEST_MAIN(TestTheme)
#include "test_theme.moc"
