/*
 * Drives the application bar inside a real top-level window and checks the signals it emits, the
 * window states it causes and the colours it paints. A small host builds the window afresh for the
 * tests that need the bar, so clicks and signal counts do not carry over. Theme and locale are
 * shared by the whole process, so tests that change them set them back before they end. Window
 * state and layout changes are polled, since the window system and Qt's layouts may apply them
 * later.
 */
#include "views/app_bar.h"

#include "services/locale_service.h"
#include "strings.h"
#include "support/menu_driver.h"
#include "views/theme.h"

#include <QApplication>
#include <QLabel>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// A top-level window holding only the bar, as the main window does.
struct Host {
    // The window owns the bar as its parent, so the raw pointer below must not be deleted and is
    // valid as long as the host lives.
    QWidget window;
    AppBar* bar;

    Host() {
        auto* layout = new QVBoxLayout(&window);
        // Without margins the bar touches the window's edges, and the stretch below takes the
        // spare height so that the bar stays at the top.
        layout->setContentsMargins(0, 0, 0, 0);
        bar = new AppBar(&window);
        layout->addWidget(bar);
        layout->addStretch(1);
        window.resize(1280, 200);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
    }

    // A point on the bar's own background, between the brand and the search field.
    QPoint empty_area() const {
        // The middle between the brand's right edge and the search field's left edge, for example
        // 300 for edges at 200 and 400. It is read from live geometry, so the window must already
        // be laid out.
        const int left = bar->brand()->geometry().right();
        const int right = bar->search_field()->geometry().left();
        return QPoint((left + right) / 2, bar->height() / 2);
    }
};

QColor pixel(QWidget* widget, QPoint at) {
    return widget->grab().toImage().pixelColor(at);
}

} // namespace

class TestAppBar : public QObject {
    Q_OBJECT

private slots:
    void brand_leads_home_and_the_empty_bar_does_not() {
        Host host;
        QSignalSpy home(host.bar, &AppBar::home_requested);
        QTest::mouseClick(host.bar->brand()->title_label(), Qt::LeftButton);
        QCOMPARE(home.count(), 1);
        // The corner point is inside the brand but away from the title's centre, which shows that
        // the brand's own area reacts as well as its label.
        QTest::mouseClick(host.bar->brand(), Qt::LeftButton, {}, QPoint(1, 1));
        QCOMPARE(home.count(), 2);
        QTest::mouseClick(host.bar->brand()->title_label(), Qt::RightButton);
        QCOMPARE(home.count(), 2);
        QTest::mouseClick(host.bar, Qt::LeftButton, {}, host.empty_area());
        QCOMPARE(home.count(), 2);
    }

    void search_field_only_opens_the_overlay() {
        Host host;
        QSignalSpy spotlight(host.bar, &AppBar::spotlight_requested);
        SearchTriggerField* field = host.bar->search_field();
        QTest::mouseClick(field, Qt::LeftButton);
        QCOMPARE(spotlight.count(), 1);
        field->setFocus();
        // Typed letters must not stay in the field, since it serves as a button for the overlay.
        // The count of 1 below confirms that neither the typing nor the right click opened it
        // again.
        QTest::keyClicks(field, "rust");
        QVERIFY(field->text().isEmpty());
        QTest::mouseClick(field, Qt::RightButton);
        QCOMPARE(spotlight.count(), 1);
        QCOMPARE(field->placeholderText(), locale_service::tr(strings::SEARCH_PLACEHOLDER));
    }

    void double_click_on_the_bar_toggles_zoom() {
        Host host;
        QVERIFY(!host.window.isMaximized());
        QTest::mouseDClick(host.bar, Qt::LeftButton, {}, host.empty_area());
        // The window system may confirm a maximise request after a delay, so the state is polled.
        // The second double click must wait for it, or it would act on the old state.
        QTRY_VERIFY(host.window.isMaximized());
        QTest::mouseDClick(host.bar, Qt::LeftButton, {}, host.empty_area());
        QTRY_VERIFY(!host.window.isMaximized());
    }

    void traffic_light_glyphs_show_only_under_the_pointer() {
        Host host;
        WindowControls* controls = host.bar->window_controls();
        const QList<QToolButton*> lights = {controls->close_button(), controls->minimize_button(),
                                            controls->zoom_button()};
        for (QToolButton* light : lights)
            QVERIFY(light->text().isEmpty());
        // The pointer enters the group and not a single light, and the glyphs of all three must
        // appear together.
        QEnterEvent enter(QPointF(15, 5), QPointF(15, 5), controls->mapToGlobal(QPointF(15, 5)));
        QApplication::sendEvent(controls, &enter);
        QCOMPARE(lights[0]->text(), QString("\u00D7"));
        QCOMPARE(lights[1]->text(), QString("\u2013"));
        QCOMPARE(lights[2]->text(), QString("+"));
        QEvent leave(QEvent::Leave);
        QApplication::sendEvent(controls, &leave);
        for (QToolButton* light : lights)
            QVERIFY(light->text().isEmpty());
        QCOMPARE(lights[0]->size(), QSize(13, 13));
    }

    void traffic_lights_drive_the_window() {
        Host host;
        WindowControls* controls = host.bar->window_controls();
        controls->zoom_button()->click();
        QTRY_VERIFY(host.window.isMaximized());
        controls->zoom_button()->click();
        QTRY_VERIFY(!host.window.isMaximized());
        controls->minimize_button()->click();
        QTRY_VERIFY(host.window.isMinimized());
        // The window is brought back from its minimised state first, so that the close button is
        // tried on a normally shown window.
        host.window.showNormal();
        controls->close_button()->click();
        QVERIFY(!host.window.isVisible());
    }

    void buttons_emit_their_signals() {
        Host host;
        QSignalSpy drawer(host.bar, &AppBar::drawer_toggled);
        QSignalSpy settings(host.bar, &AppBar::settings_requested);
        QSignalSpy update(host.bar, &AppBar::update_button_clicked);
        host.bar->drawer_toggle()->click();
        host.bar->settings_button()->click();
        // The update indicator is hidden by default, so it is switched on before being clicked, as
        // a user would find it.
        host.bar->set_update_available(true);
        host.bar->update_indicator()->click();
        QCOMPARE(drawer.count(), 1);
        QCOMPARE(settings.count(), 1);
        QCOMPARE(update.count(), 1);
        QCOMPARE(host.bar->avatar_button()->text(), QString("A"));
    }

    void update_indicator_appears_before_settings() {
        Host host;
        QToolButton* indicator = host.bar->update_indicator();
        QVERIFY(!indicator->isVisible());
        host.bar->set_update_available(true);
        QVERIFY(indicator->isVisible());
        // Showing the indicator changes the layout, and positions settle only when that layout has
        // run. It must end up between the search field and the settings button.
        QTRY_VERIFY(indicator->geometry().right() < host.bar->settings_button()->x());
        QVERIFY(indicator->x() > host.bar->search_field()->geometry().right());
        host.bar->set_update_available(false);
        QVERIFY(!indicator->isVisible());
    }

    // Shown only while offline, with the changes waiting, in the current language and to
    // assistive technology alike.
    void offline_indicator_counts_the_waiting_changes() {
        Host host;
        QLabel* indicator = host.bar->offline_indicator();
        QVERIFY(!indicator->isVisible());
        host.bar->set_offline(true, 3);
        QVERIFY(indicator->isVisible());
        const QString english = locale_service::tr(strings::APP_BAR_OFFLINE, {{"count", "3"}});
        QVERIFY2(english.contains("3") && !english.contains("{count}"), qPrintable(english));
        QCOMPARE(indicator->text(), english);
        QCOMPARE(indicator->accessibleName(), english);
        // The language changes while the indicator is showing, so its text must be rebuilt in
        // place with the count of 3 kept.
        locale_service::set_locale("de");
        QCOMPARE(indicator->text(), locale_service::tr(strings::APP_BAR_OFFLINE, {{"count", "3"}}));
        QVERIFY(indicator->text() != english);
        // The locale applies to the whole process, and later tests look up menu entries through
        // it.
        locale_service::set_locale("en");
        host.bar->set_offline(false, 0);
        QVERIFY(!indicator->isVisible());
    }

    void account_menu_entries() {
        Host host;
        QSignalSpy tips(host.bar, &AppBar::tips_requested);
        QSignalSpy sign_out(host.bar, &AppBar::sign_out_requested);
        // The choice is set up before the click, because the click is what opens the menu. The
        // signal is expected to have arrived by the time click() returns.
        choose_in_next_menu(locale_service::tr(strings::MENU_SIGN_OUT));
        host.bar->avatar_button()->click();
        QCOMPARE(sign_out.count(), 1);
        QCOMPARE(tips.count(), 0);
        choose_in_next_menu(locale_service::tr(strings::MENU_TIPS));
        host.bar->avatar_button()->click();
        QCOMPARE(tips.count(), 1);
        QCOMPARE(sign_out.count(), 1);
    }

    void theme_switch_recolours_the_bar() {
        Host host;
        const QPoint at = host.empty_area();
        QCOMPARE(pixel(host.bar, at), theme::to_color(theme::SURFACE_CONTAINER_LOW));
        // The signal is emitted by hand without applying a theme, so the new colour must come from
        // the bar's own reaction to it. It is emitted again with false at the end to return
        // listeners to light.
        emit theme::theme_changed()->changed(true);
        QCOMPARE(pixel(host.bar, at), theme::to_color(theme::DARK_SURFACE_CONTAINER_LOW));
        emit theme::theme_changed()->changed(false);
    }

    void logo_scales_its_mark_data() {
        QTest::addColumn<int>("size");
        QTest::newRow("app bar") << 26;
        QTest::newRow("default") << 28;
        QTest::newRow("double") << 56;
    }

    void logo_scales_its_mark() {
        QFETCH(int, size);
        LogoWidget logo(size);
        QCOMPARE(logo.size(), QSize(size, size));
        const QImage image = logo.grab().toImage();
        // The mark is designed on a 28 unit grid, so sampled points are scaled by k. At size 56
        // the factor is 2 and the stroke is sampled at (31, 21); at 26 it is at (14, 10).
        const double k = size / 28.0;
        // The stroke passes through the grid point (15.5, 10); the square is blue elsewhere
        // and its rounded corner leaves the very corner unpainted.
        const QColor stroke = image.pixelColor(int(15.5 * k), int(10 * k) + 1);
        // The square's blue has red 79 and green 114, so requiring both above 200 tells the light
        // stroke from the background even when antialiasing dims it.
        QVERIFY2(stroke.red() > 200 && stroke.green() > 200, qPrintable(stroke.name()));
        QCOMPARE(image.pixelColor(int(14 * k), int(24 * k)), QColor("#4F72FF"));
        QVERIFY(image.pixelColor(0, 0) != QColor("#4F72FF"));
    }
};

// The window, menu and painting tests need a full QApplication, which this macro creates before
// running the slots.
QTEST_MAIN(TestAppBar)
#include "test_app_bar.moc"
