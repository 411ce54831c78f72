/*
 * Checks the widgets by their properties, by pixels of an off-screen rendering and by letting
 * their timers and animations run. Before each test init() returns to English and the light theme,
 * so a test may switch either one without switching back. Many tests change the theme or language
 * while a widget is alive and then look at the same widget again, which shows that it follows the
 * change by itself. Expected colours are read from the theme tables, so a changed palette needs no
 * change here, whereas sizes and pixel positions are fixed numbers tied to the layout.
 */
#include "views/components.h"

#include "services/locale_service.h"
#include "strings.h"
#include "views/theme.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QGraphicsOpacityEffect>
#include <QImage>
#include <QPointer>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <functional>
#include <memory>
#include <stdexcept>

namespace {

// Compares channel by channel, limits included: with the default of 6, a red of 249 passes for 255
// and 248 does not. Alpha counts too, so an unpainted pixel cannot pass for an opaque colour.
bool close_to(QColor actual, QColor expected, int tolerance = 6) {
    return qAbs(actual.red() - expected.red()) <= tolerance &&
           qAbs(actual.green() - expected.green()) <= tolerance &&
           qAbs(actual.blue() - expected.blue()) <= tolerance &&
           qAbs(actual.alpha() - expected.alpha()) <= tolerance;
}

// Leaves out the window background, so whatever the widget does not paint itself stays transparent
// and can be tested by its alpha. The fill is needed because a new QImage holds undefined pixels.
// The widget need not be shown, but it must have its size already.
QImage render(QWidget* widget) {
    QImage image(widget->size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    widget->render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    return image;
}

// Follows the home directory, which therefore decides whose settings file init() deletes.
QString settings_file() {
    return QDir::homePath() + "/.config/quillmark/settings.json";
}

// Switches the theme the way Settings does: save, then apply (which notifies).
void choose_theme(bool dark) {
    const auto mode = dark ? theme::ThemeMode::DARK : theme::ThemeMode::LIGHT;
    theme::save_theme_preference(mode);
    theme::apply_theme(qApp, mode);
}

// A failed QVERIFY only leaves this helper; the calling test is marked as failed but carries on.
// The file is closed when the function returns, so it can be read straight away.
void write(const QString& path, const QByteArray& content) {
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(content);
}

// Takes the table by its flag rather than from the current theme, so the expected colour does not
// depend on the switch under test.
QColor palette_color(bool dark, const char* key) {
    return theme::to_color(theme::colors_for(dark)[key]);
}

} // namespace

class TestComponents : public QObject {
    Q_OBJECT

private:
    // A member, so that the folder exists for as long as the locale service may read from it.
    QTemporaryDir m_catalogues;

private slots:
    void initTestCase() {
        // English from the real catalogue; German from a small one of our own.
        QFile english(locale_service::catalogue_directory() + "/en.json");
        QVERIFY(english.open(QIODevice::ReadOnly));
        write(m_catalogues.filePath("en.json"), english.readAll());
        // Just the two keys the language test needs. The German suffix has no leading space, which
        // shows whether a widget adds one.
        write(m_catalogues.filePath("de.json"),
              R"({"FILTER_IN_PROGRESS": "In Arbeit", "DIALOG_ADD_ITEM_TIME_SUFFIX": "Min."})");
        locale_service::set_catalogue_directory(m_catalogues.path());
    }

    void init() {
        locale_service::set_locale("en");
        QFile::remove(settings_file());
        choose_theme(false);
    }

    void elided_label_keeps_full_text() {
        const QString text = "A rather long topic name that cannot fit in a narrow column";
        ElidedLabel label(text);
        // Lets a layout squeeze the label to nothing; otherwise a long name would hold its column
        // open.
        QCOMPARE(label.minimumSizeHint().width(), 0);
        QVERIFY(!label.wordWrap());
        label.show();
        label.resize(0, 20);
        // QLabel::text() is not virtual: the qualified call reads what is displayed, while
        // label.text() returns the full text. At width 0 the full text is displayed, not a lone
        // ellipsis.
        QCOMPARE(label.QLabel::text(), text);
        label.resize(90, 20);
        const QString narrow = label.QLabel::text();
        QVERIFY(narrow.endsWith(QChar(0x2026)));
        // Without the ellipsis, the rest must be an unchanged beginning of the full text.
        QVERIFY(text.startsWith(narrow.chopped(1)));
        QCOMPARE(label.text(), text);
        label.resize(200, 20);
        // Growing must bring characters back, so each resize has to elide the full text and not
        // the already shortened one.
        QVERIFY(label.QLabel::text().size() > narrow.size());
        label.resize(2000, 20);
        QCOMPARE(label.QLabel::text(), text);
        label.resize(90, 20);
        label.setText("Short");
        QCOMPARE(label.QLabel::text(), QString("Short"));
    }

    void progress_bar_restyles() {
        LinearProgressBar bar;
        QCOMPARE(bar.height(), 4);
        QCOMPARE(bar.minimum(), 0);
        QCOMPARE(bar.maximum(), 1);
        QCOMPARE(bar.value(), 0);
        QVERIFY(!bar.isTextVisible());
        bar.setRange(0, 100);
        bar.setValue(50);
        bar.resize(200, 4);
        for (bool dark : {false, true}) {
            choose_theme(dark);
            const QImage image = render(&bar);
            // Half of 200 px is filled, so the boundary is at x = 100: 20 lies in the filled part
            // and 180 in the track. Row 2 is the middle of the 4 px height.
            QVERIFY(close_to(image.pixelColor(20, 2), palette_color(dark, "primary")));
            QVERIFY(close_to(image.pixelColor(180, 2),
                             palette_color(dark, "surface_container_highest")));
        }
    }

    void status_chip_variants_data() {
        QTest::addColumn<QString>("variant");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("background");
        QTest::addColumn<QString>("outline");
        // Only this variant has an outline that differs from its background; the other two draw
        // the border in the background colour.
        QTest::newRow("to-do") << "to-do"
                               << "To Do"
                               << "surface_container_highest"
                               << "outline_variant";
        QTest::newRow("in-progress") << "in-progress"
                                     << "In Progress"
                                     << "primary_container"
                                     << "primary_container";
        QTest::newRow("done") << "done"
                              << "Done"
                              << "tertiary_container"
                              << "tertiary_container";
    }

    void status_chip_variants() {
        QFETCH(QString, variant);
        QFETCH(QString, text);
        QFETCH(QString, background);
        QFETCH(QString, outline);
        StatusChip chip(variant);
        QCOMPARE(chip.text(), text);
        chip.resize(chip.sizeHint());
        for (bool dark : {false, true}) {
            choose_theme(dark);
            const QImage image = render(&chip);
            // At half height the rounded corners are out of the way: x = 0 hits the border and x =
            // 3 the background just inside it.
            const int mid = image.height() / 2;
            QVERIFY(close_to(image.pixelColor(0, mid),
                             palette_color(dark, outline.toLatin1().constData())));
            QVERIFY(close_to(image.pixelColor(3, mid),
                             palette_color(dark, background.toLatin1().constData())));
        }
    }

    void status_chip_rejects_unknown_variant() {
        StatusChip chip("done");
        try {
            // The variant must be checked before anything is changed, because the chip has to keep
            // both its old variant and its old text after the error.
            chip.set_variant("blocked");
            QFAIL("no error raised");
        } catch (const std::invalid_argument& error) {
            QCOMPARE(QString(error.what()), QString("Unknown StatusChip variant: 'blocked'"));
        }
        QCOMPARE(chip.variant(), QString("done"));
        QCOMPARE(chip.text(), QString("Done"));
        QVERIFY_THROWS_EXCEPTION(std::invalid_argument, StatusChip("blocked"));
    }

    void keyed_texts_follow_the_language() {
        StatusChip chip("in-progress");
        TimeChip time(45);
        QCOMPARE(time.text(), QString::fromUtf8("\u23F1 45 min"));
        // Neither chip is touched here; both must pick up the new texts from the language change
        // alone.
        locale_service::set_locale("de");
        QCOMPARE(chip.text(), QString("In Arbeit"));
        // The widget adds no space of its own before the suffix.
        QCOMPARE(time.text(), QString::fromUtf8("\u23F1 45Min."));
        // A new value must be combined with the current suffix, not with the one from
        // construction.
        time.set_minutes(5);
        QCOMPARE(time.text(), QString::fromUtf8("\u23F1 5Min."));
        locale_service::set_locale("en");
        QCOMPARE(chip.text(), QString("In Progress"));
        QCOMPARE(time.text(), QString::fromUtf8("\u23F1 5 min"));
    }

    void own_font_sizes_beat_the_application_stylesheet_data() {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<int>("pixel_size");
        QTest::newRow("status chip") << "status" << theme::TS_LABEL_MEDIUM;
        QTest::newRow("time chip") << "time" << theme::TS_LABEL_MEDIUM;
        QTest::newRow("count badge") << "badge" << theme::TS_LABEL_SMALL;
        QTest::newRow("toast") << "toast" << theme::TS_LABEL_MEDIUM;
        QTest::newRow("text button") << "button" << 14;
        QTest::newRow("icon button") << "icon" << 18;
    }

    void own_font_sizes_beat_the_application_stylesheet() {
        QFETCH(QString, kind);
        QFETCH(int, pixel_size);
        QWidget parent;
        parent.resize(400, 300);
        QWidget* widget = nullptr;
        if (kind == "status")
            widget = new StatusChip("done", &parent);
        else if (kind == "time")
            widget = new TimeChip(5, &parent);
        else if (kind == "badge")
            widget = new CountBadge(4, &parent);
        else if (kind == "toast")
            widget = new ErrorToast("Error", &parent);
        else if (kind == "button")
            widget = new Md3TextButton("Cancel", &parent);
        else
            widget = new Md3IconButton("x", &parent);
        // Stylesheet fonts are applied when a widget is polished, which normally happens on first
        // show. These widgets are never shown, so without this call font() could still hold the
        // default size.
        widget->ensurePolished();
        QCOMPARE(widget->font().pixelSize(), pixel_size);
        if (kind != "icon" && kind != "toast")
            QCOMPARE(widget->font().weight(), QFont::Medium);
    }

    void count_badge_shape() {
        CountBadge badge(9);
        QCOMPARE(badge.minimumSize(), QSize(16, 16));
        QCOMPARE(badge.maximumSize(), QSize(16, 16));
        // From two digits on the badge may grow sideways: the minimum becomes 22 px and the
        // maximum width is lifted. Going back to 3 must restore both limits, or a layout could
        // stretch the circle.
        badge.set_count(10);
        QCOMPARE(badge.text(), QString("10"));
        QCOMPARE(badge.minimumSize(), QSize(22, 16));
        QCOMPARE(badge.maximumSize(), QSize(QWIDGETSIZE_MAX, 16));
        badge.set_count(3);
        QCOMPARE(badge.maximumSize(), QSize(16, 16));
        QCOMPARE(badge.minimumSize(), QSize(16, 16));
        badge.resize(16, 16);
        const QImage image = render(&badge);
        // The top middle of the circle, above the digit.
        QVERIFY(close_to(image.pixelColor(8, 2), palette_color(false, "error")));
        QCOMPARE(image.pixelColor(0, 0).alpha(), 0); // round corners
    }

    void notification_dot() {
        NotificationDot dot;
        QCOMPARE(dot.size(), QSize(6, 6));
        // The dot was built in the light theme, so a dark pixel proves that it restyled.
        choose_theme(true);
        QVERIFY(close_to(render(&dot).pixelColor(3, 3), palette_color(true, "error")));
    }

    void buttons_paint_their_roles_data() {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QPoint>("point");
        QTest::addColumn<QString>("role"); // empty: transparent
        // In a button of 120 by 40 px, (12, 20) lies inside the left edge and before the label,
        // and (60, 0) is the middle of the top border. The icon button is 40 px wide, so its point
        // is near the top centre, above the glyph.
        QTest::newRow("filled") << "filled" << QPoint(12, 20) << "primary";
        QTest::newRow("tonal") << "tonal" << QPoint(12, 20) << "secondary_container";
        QTest::newRow("outlined border") << "outlined" << QPoint(60, 0) << "outline";
        QTest::newRow("outlined inside") << "outlined" << QPoint(12, 20) << "";
        QTest::newRow("text") << "text" << QPoint(12, 20) << "";
        QTest::newRow("icon") << "icon" << QPoint(20, 2) << "";
    }

    void buttons_paint_their_roles() {
        QFETCH(QString, kind);
        QFETCH(QPoint, point);
        QFETCH(QString, role);
        // Factories rather than finished buttons, so just the one a row asks for is built. It has
        // no parent, so the unique_ptr below owns it.
        const std::map<QString, std::function<QPushButton*()>> make = {
            {"filled", [] { return new Md3FilledButton("Create"); }},
            {"tonal", [] { return new Md3FilledTonalButton("Add"); }},
            {"outlined", [] { return new Md3OutlinedButton("Open"); }},
            {"text", [] { return new Md3TextButton("Cancel"); }},
            {"icon", [] { return new Md3IconButton(QString::fromUtf8("\u2699")); }},
        };
        std::unique_ptr<QPushButton> button(make.at(kind)());
        QCOMPARE(button->height(), 40);
        QCOMPARE(button->cursor().shape(), Qt::PointingHandCursor);
        // The icon button must have its square size from the start; the others are widened so that
        // the test points fall where they should.
        if (kind == "icon")
            QCOMPARE(button->size(), QSize(40, 40));
        else
            button->resize(120, 40);
        QCOMPARE(render(button.get()).pixelColor(0, 0).alpha(), 0); // 20 px corner radius
        for (bool dark : {false, true}) {
            choose_theme(dark);
            const QColor pixel = render(button.get()).pixelColor(point);
            if (role.isEmpty())
                QCOMPARE(pixel.alpha(), 0);
            else
                QVERIFY2(close_to(pixel, palette_color(dark, role.toLatin1().constData())),
                         qPrintable(pixel.name()));
        }
    }

    void loading_replaces_label_with_spinner() {
        Md3FilledButton button("Save");
        button.resize(120, 40);
        button.show();
        QSignalSpy clicks(&button, &QPushButton::clicked);
        ButtonSpinner* spinner = button.spinner();
        QCOMPARE(spinner->size(), QSize(18, 18));
        QVERIFY(spinner->isHidden());
        QCOMPARE(spinner->color(), theme::colors_for(false)["on_primary"]);

        button.setEnabled(false); // disabled before loading: enabled again afterwards
        button.set_loading(true);
        // The repeated call must change nothing. If it stored the label again, it would store the
        // empty text, and "Save" could not come back.
        button.set_loading(true);
        QVERIFY(button.text().isEmpty());
        QVERIFY(!spinner->isHidden());
        QVERIFY(spinner->is_running());
        // Centred: (120 - 18) / 2 = 51 and (40 - 18) / 2 = 11. At the later width of 141 the half
        // pixel is dropped: 123 / 2 = 61.
        QCOMPARE(spinner->pos(), QPoint(51, 11));
        QCOMPARE(spinner->color(), theme::colors_for(false)["disabled_fg"]);
        QTest::mouseClick(&button, Qt::LeftButton);
        QCOMPARE(clicks.size(), 0);
        button.resize(141, 40);
        QCOMPARE(spinner->pos(), QPoint(61, 11));
        choose_theme(true);
        QCOMPARE(spinner->color(), theme::colors_for(true)["disabled_fg"]);

        button.set_loading(false);
        QCOMPARE(button.text(), QString("Save"));
        QVERIFY(button.isEnabled());
        QVERIFY(spinner->isHidden());
        QVERIFY(!spinner->is_running());
        // The theme changed during loading, so the normal colour has to be looked up again; one
        // remembered from before would be the light theme's.
        QCOMPARE(spinner->color(), theme::colors_for(true)["on_primary"]);
        QTest::mouseClick(&button, Qt::LeftButton);
        QCOMPARE(clicks.size(), 1);

        Md3TextButton text_button("Sync");
        QCOMPARE(text_button.spinner()->size(), QSize(16, 16));
        QCOMPARE(text_button.spinner()->color(), theme::colors_for(true)["primary"]);
    }

    void spinner_arc_runs_clockwise_from_twelve_data() {
        QTest::addColumn<qreal>("angle");
        QTest::addColumn<QPoint>("painted");
        QTest::addColumn<QPoint>("gap");
        // A 40 px spinner: centre (20, 20), arc radius 19.
        QTest::newRow("0: gap from ten to twelve") << 0.0 << QPoint(38, 20) << QPoint(10, 3);
        QTest::newRow("90: gap from one to three") << 90.0 << QPoint(10, 3) << QPoint(36, 10);
    }

    void spinner_arc_runs_clockwise_from_twelve() {
        QFETCH(qreal, angle);
        QFETCH(QPoint, painted);
        QFETCH(QPoint, gap);
        ButtonSpinner spinner(40);
        spinner.set_color("#FF0000");
        spinner.set_angle(angle);
        const QImage image = render(&spinner);
        QVERIFY(image.pixelColor(painted).alpha() > 100);
        QCOMPARE(image.pixelColor(gap).alpha(), 0);
        // An empty centre shows that a ring is drawn, not a filled pie.
        QCOMPARE(image.pixelColor(20, 20).alpha(), 0);
        // Six o'clock is on the arc at both angles. The pixel lies on the outer edge, where
        // smoothing weakens the colour, hence the wide tolerance.
        QVERIFY(close_to(image.pixelColor(20, 39), QColor(255, 0, 0), 60)); // six o'clock
    }

    void toast_geometry_data() {
        QTest::addColumn<int>("parent_width");
        QTest::addColumn<QString>("message");
        QTest::addColumn<bool>("wraps");
        QTest::newRow("wide parent") << 800 << "Could not save the item." << false;
        QTest::newRow("narrow parent")
            << 220 << "Could not save the item because the network went away." << true;
    }

    void toast_geometry() {
        QFETCH(int, parent_width);
        QFETCH(QString, message);
        QFETCH(bool, wraps);
        QWidget parent;
        parent.resize(parent_width, 600);
        auto* toast = new ErrorToast(message, &parent);
        // Read before the event loop runs again, so this is still the first frame of the entrance
        // animation.
        const QRect start = toast->geometry();
        const int w = start.width();
        const int h = start.height();
        // The width is capped at 24 px from each side: a parent of 220 leaves 172, which the long
        // message fills. A short message keeps its own narrower width.
        if (wraps)
            QCOMPARE(w, parent_width - 48);
        else
            QVERIFY(w < parent_width - 48);
        // Tall enough for the text wrapped at the toast's width, plus 24.
        QVERIFY(h >= toast->heightForWidth(w) + 24);
        QCOMPARE(start.x(), (parent_width - w) / 2);
        // Starts 16 px below its resting place. With a height of 40, it slides from y = 552 up to
        // 536.
        QCOMPARE(start.y(), 600 - h - 24 + 16);
        auto* effect = qobject_cast<QGraphicsOpacityEffect*>(toast->graphicsEffect());
        QVERIFY(effect);
        QCOMPARE(effect->opacity(), 0.0);
        // Runs the event loop until the slide and the fade-in are over; x must not have moved
        // meanwhile.
        QTRY_COMPARE(toast->y(), 600 - h - 24);
        QTRY_COMPARE(effect->opacity(), 1.0);
        QCOMPARE(toast->x(), start.x());
    }

    void toast_without_parent() {
        std::unique_ptr<ErrorToast> toast(new ErrorToast("Error", nullptr));
        // With no parent to measure against, a fixed size is used.
        QCOMPARE(toast->size(), QSize(200, 40));
        QCOMPARE(toast->x(), 0);
    }

    void toasts_stack_and_remove_themselves() {
        QWidget parent;
        parent.resize(600, 400);
        parent.show();
        // QPointer turns null when its toast is deleted, so the test can watch the toast remove
        // itself without touching freed memory.
        QPointer<ErrorToast> first = new ErrorToast("First error", &parent);
        QPointer<ErrorToast> second = new ErrorToast("First error", &parent);
        // Toasts lie exactly on top of each other rather than side by side, and childAt() finds
        // the newer one in front.
        QCOMPARE(second->geometry(), first->geometry());
        QCOMPARE(parent.childAt(first->geometry().center()), second.data());
        QCOMPARE(first->dismiss_timer()->interval(), 4000);
        QVERIFY(first->dismiss_timer()->isActive());
        QVERIFY(first->dismiss_timer()->isSingleShot());

        // Fire the first toast's 4 s timer early; the fade-out then takes 300 ms.
        QElapsedTimer fade;
        fade.start();
        first->dismiss_timer()->start(0);
        QTRY_VERIFY(first.isNull());
        // The margin below 300 ms allows for coarse timers, yet still fails if the toast vanishes
        // without fading.
        QVERIFY(fade.elapsed() >= 250);
        // Each toast has its own timer, so the end of the first must leave the second in place.
        QVERIFY(!second.isNull());
        QCOMPARE(parent.childAt(second->geometry().center()), second.data());
        second->dismiss_timer()->start(0);
        QTRY_VERIFY(second.isNull());
    }

    void toast_keeps_the_theme_it_was_born_with() {
        QWidget parent;
        parent.resize(600, 400);
        auto* toast = new ErrorToast("Error", &parent);
        const QString before = toast->styleSheet();
        // Makes sure the sheet holds a colour of the light theme; otherwise an unchanged sheet
        // would prove nothing.
        QVERIFY(before.contains(theme::colors_for(false)["on_surface"]));
        choose_theme(true);
        QCOMPARE(toast->styleSheet(), before);
    }
};

// Widgets need a full QApplication, which is also the qApp that choose_theme() restyles.
QTEST_MAIN(TestComponents)
#include "test_components.moc"
