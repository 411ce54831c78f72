/*
 * Exercises the animated controls and the dialog title bar by sending them synthetic mouse, wheel,
 * key and hover events and comparing their state, signals and painted pixels with expected values.
 * The helpers render a widget into an image and look colours up in the theme, so painting is
 * judged by sampled points rather than stored pictures. The tests share the application's theme
 * and a settings file under the home folder, which init puts back to a known state before a test
 * runs. Checks that depend on animations, focus or window moves poll the event loop, because those
 * results arrive after the call that started them.
 */
#include "views/animated_controls.h"

#include "views/components.h"
#include "views/theme.h"

#include <QAccessible>
#include <QApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QDir>
#include <QFile>
#include <QHBoxLayout>
#include <QImage>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWheelEvent>

namespace {

// Compares channel by channel, alpha included, on the 0 to 255 scale. With the default tolerance a
// red of 100 matches 94 to 106. The slack absorbs rounding and antialiasing, and callers widen it
// where an edge pixel is only partly covered.
bool close_to(QColor actual, QColor expected, int tolerance = 6) {
    return qAbs(actual.red() - expected.red()) <= tolerance &&
           qAbs(actual.green() - expected.green()) <= tolerance &&
           qAbs(actual.blue() - expected.blue()) <= tolerance &&
           qAbs(actual.alpha() - expected.alpha()) <= tolerance;
}

// Paints the widget and its children but leaves out the window background, because
// DrawWindowBackground is not among the flags. Pixels the widget does not paint therefore keep
// alpha 0, which the tests use to tell an empty area from a filled one.
QImage render(QWidget* widget) {
    QImage image(widget->size(), QImage::Format_ARGB32);
    // A new QImage holds uninitialised memory, so without this fill the untouched pixels would be
    // random.
    image.fill(Qt::transparent);
    widget->render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    return image;
}

// Reads a named colour from the light or dark palette, independently of which theme is applied at
// the moment. A test can thus state the expected theme itself.
QColor role(bool dark, const char* key) {
    return theme::to_color(theme::colors_for(dark)[key]);
}

// Delivers one wheel event to the middle of the widget and reports whether it was accepted.
// Delivery is synchronous, so the widget's reaction is complete on return.
bool send_wheel(QWidget* widget, QPoint angle_delta) {
    const QPointF pos(widget->width() / 2.0, widget->height() / 2.0);
    QWheelEvent event(pos, widget->mapToGlobal(pos), QPoint(), angle_delta, Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    // Qt events are created accepted. Clearing the flag first makes a true result mean that the
    // event was accepted during delivery.
    event.setAccepted(false);
    QApplication::sendEvent(widget, &event);
    return event.isAccepted();
}

// Takes the local and global positions separately because a drag is measured on the screen while
// the widget itself moves. The left button is fixed as the cause of the event, and buttons gives
// the ones held down at that time.
void send_mouse(QWidget* widget, QEvent::Type type, QPoint local, QPoint global,
                Qt::MouseButtons buttons) {
    QMouseEvent event(type, local, global, Qt::LeftButton, buttons, Qt::NoModifier);
    QApplication::sendEvent(widget, &event);
}

} // namespace

// Qt Test runs the private slots as tests. A slot ending in _data fills a table for the slot of
// the same name without the suffix, which then runs once per row, with init before each run.
class TestAnimatedControls : public QObject {
    Q_OBJECT

private slots:
    // Saved settings from an earlier run must not influence a test, and the expected colours are
    // mostly taken from the light palette. A test that switches to dark therefore cannot affect
    // the next one.
    void init() {
        QFile::remove(QDir::homePath() + "/.config/quillmark/settings.json");
        theme::apply_theme(qApp, theme::ThemeMode::LIGHT);
    }

    void stepper_parts() {
        AppleStepper stepper;
        QCOMPARE(stepper.value(), 0);
        QCOMPARE(stepper.minimum(), 0);
        QCOMPARE(stepper.maximum(), 99);
        QCOMPARE(stepper.minimumHeight(), 44);
        // WheelFocus lets the control take focus by Tab, by click and by wheel.
        QCOMPARE(stepper.focusPolicy(), Qt::WheelFocus);
        QCOMPARE(stepper.minus_button()->objectName(), QString("stepperMinus"));
        // The label is the mathematical minus sign U+2212, not the ASCII hyphen, so a comparison
        // with "-" would fail.
        QCOMPARE(stepper.minus_button()->text(), QString::fromUtf8("\u2212"));
        QCOMPARE(stepper.plus_button()->objectName(), QString("stepperPlus"));
        QCOMPARE(stepper.value_label()->objectName(), QString("stepperValue"));
        QCOMPARE(stepper.findChildren<QFrame*>("stepperDiv").size(), 2);
        for (QPushButton* button : {stepper.minus_button(), stepper.plus_button()}) {
            QCOMPARE(button->width(), 44);
            // The buttons refuse focus so that the stepper as a whole is the one focus target, and
            // arrow keys keep reaching it after a click on a button.
            QCOMPARE(button->focusPolicy(), Qt::NoFocus);
            QCOMPARE(button->cursor().shape(), Qt::PointingHandCursor);
        }
        QCOMPARE(stepper.value_label()->minimumWidth(), 70);
        // The starting value 0 equals the minimum, so there is nothing to step down to. The
        // maximum of 99 leaves room upwards.
        QVERIFY(!stepper.minus_button()->isEnabled());
        QVERIFY(stepper.plus_button()->isEnabled());
    }

    // The columns are the range, the starting value, the input to send, the value expected
    // afterwards and whether valueChanged is expected. Rows that start at a limit cover the case
    // where the input must change nothing.
    void stepper_steps_data() {
        QTest::addColumn<int>("minimum");
        QTest::addColumn<int>("maximum");
        QTest::addColumn<int>("start");
        QTest::addColumn<QString>("action");
        QTest::addColumn<int>("expected");
        QTest::addColumn<bool>("emitted");
        QTest::newRow("plus") << 1 << 24 << 5 << "plus" << 6 << true;
        QTest::newRow("minus") << 1 << 24 << 5 << "minus" << 4 << true;
        QTest::newRow("plus at maximum") << 1 << 24 << 24 << "plus" << 24 << false;
        QTest::newRow("minus at minimum") << 1 << 24 << 1 << "minus" << 1 << false;
        // The value stays at 24, yet the test still requires the wheel event to be accepted. Qt
        // offers an ignored wheel event to the parent, which could scroll the surroundings when
        // the stepper reaches its limit.
        QTest::newRow("wheel up at maximum") << 1 << 24 << 24 << "wheel up" << 24 << false;
        QTest::newRow("wheel down at maximum") << 1 << 24 << 24 << "wheel down" << 23 << true;
        // A delta of 120 across and 0 down takes 7 to 6, so a purely sideways turn counts as a
        // step down even though the number is positive.
        QTest::newRow("horizontal wheel decrements")
            << 0 << 99 << 7 << "wheel sideways" << 6 << true;
        QTest::newRow("up key") << 0 << 99 << 7 << "key up" << 8 << true;
        QTest::newRow("right key") << 0 << 99 << 7 << "key right" << 8 << true;
        QTest::newRow("down key") << 0 << 99 << 7 << "key down" << 6 << true;
        QTest::newRow("left key") << 0 << 99 << 7 << "key left" << 6 << true;
        // The arrow keys keep their meaning in a mirrored layout: Right still takes 7 to 8.
        QTest::newRow("right key, right-to-left") << 0 << 99 << 7 << "rtl key right" << 8 << true;
        QTest::newRow("other key") << 0 << 99 << 7 << "key a" << 7 << false;
    }

    // Sends the row's input to a fresh stepper, then checks that value, label, signal and button
    // states agree with one another.
    void stepper_steps() {
        QFETCH(int, minimum);
        QFETCH(int, maximum);
        QFETCH(int, start);
        QFETCH(QString, action);
        QFETCH(int, expected);
        QFETCH(bool, emitted);
        AppleStepper stepper;
        stepper.setRange(minimum, maximum);
        stepper.setValue(start);
        stepper.resize(200, 44);
        stepper.show();
        // The spy is attached after the range and start value are set, so it records just what the
        // input causes.
        QSignalSpy spy(&stepper, &AppleStepper::valueChanged);

        if (action == "plus")
            QTest::mouseClick(stepper.plus_button(), Qt::LeftButton);
        else if (action == "minus")
            QTest::mouseClick(stepper.minus_button(), Qt::LeftButton);
        else if (action == "wheel up")
            QVERIFY(send_wheel(&stepper, {0, 120}));
        else if (action == "wheel down")
            QVERIFY(send_wheel(&stepper, {0, -120}));
        else if (action == "wheel sideways")
            QVERIFY(send_wheel(&stepper, {120, 0}));
        else if (action == "key up")
            QTest::keyClick(&stepper, Qt::Key_Up);
        else if (action == "key right")
            QTest::keyClick(&stepper, Qt::Key_Right);
        else if (action == "key down")
            QTest::keyClick(&stepper, Qt::Key_Down);
        else if (action == "key left")
            QTest::keyClick(&stepper, Qt::Key_Left);
        else if (action == "rtl key right") {
            // The direction is set on the stepper itself, which leaves the application's layout
            // direction alone for the other rows.
            stepper.setLayoutDirection(Qt::RightToLeft);
            QTest::keyClick(&stepper, Qt::Key_Right);
        } else
            QTest::keyClick(&stepper, Qt::Key_A);

        QCOMPARE(stepper.value(), expected);
        QCOMPARE(stepper.value_label()->text(), QString::number(expected));
        // One input gives exactly one signal or none. A click that notified twice, or a step at a
        // limit that notified without a change, would fail here.
        QCOMPARE(spy.size(), emitted ? 1 : 0);
        if (emitted)
            QCOMPARE(spy.at(0).at(0).toInt(), expected);
        // Each button is enabled only while there is room on its side. In the range 1 to 24, a
        // result of 24 disables plus and leaves minus on, while 6 leaves both on.
        QCOMPARE(stepper.minus_button()->isEnabled(), expected > minimum);
        QCOMPARE(stepper.plus_button()->isEnabled(), expected < maximum);
    }

    // Programmatic changes must bring the value into range without emitting valueChanged, so that
    // code filling in a form does not look like user input. The value goes from 30 to 24 when the
    // range shrinks, then 0 becomes 1 and 500 becomes 24.
    void stepper_setters_clamp_silently() {
        AppleStepper stepper;
        QSignalSpy spy(&stepper, &AppleStepper::valueChanged);
        stepper.setValue(30);
        stepper.setRange(1, 24);
        QCOMPARE(stepper.value(), 24);
        QCOMPARE(stepper.value_label()->text(), QString("24"));
        stepper.setValue(0);
        QCOMPARE(stepper.value(), 1);
        stepper.setValue(500);
        QCOMPARE(stepper.value(), 24);
        // A minimum above the maximum wins.
        stepper.setRange(10, 5);
        // With the range 10 to 5 the value 24 ends at 10. Applying the maximum last would have
        // given 5.
        QCOMPARE(stepper.value(), 10);
        QCOMPARE(spy.size(), 0);
    }

    // The suffix is appended without an added space, so the caller supplies one where it is
    // wanted. Setting it must refresh the label at once, although the value stays 45.
    void stepper_suffix_is_joined_as_given() {
        AppleStepper stepper;
        stepper.setValue(45);
        stepper.setSuffix(" min");
        QCOMPARE(stepper.value_label()->text(), QString("45 min"));
        stepper.setSuffix("m");
        QCOMPARE(stepper.value_label()->text(), QString("45m"));
    }

    // A second focusable widget is needed so that focus can move away from the stepper and back.
    // The ring is checked both as painted pixels and through the "focused" property.
    void stepper_focus_ring() {
        QWidget window;
        auto* layout = new QVBoxLayout(&window);
        auto* other = new QPushButton("other", &window);
        auto* stepper = new AppleStepper(&window);
        layout->addWidget(other);
        layout->addWidget(stepper);
        window.resize(300, 140);
        window.show();
        // A widget reports hasFocus only in the active window, so the window has to be active
        // before the focus checks mean anything.
        QApplication::setActiveWindow(&window);
        QVERIFY(QTest::qWaitForWindowActive(&window));
        other->setFocus();
        QTRY_VERIFY(other->hasFocus());
        // Half the height is a point on the straight part of the left edge, away from the corners.
        const int mid = stepper->height() / 2;
        QImage image = stepper->grab().toImage();
        // Unfocused, column 0 has the outline colour and column 1 must not be primary. Focused,
        // columns 0 and 1 are both primary, so the ring is at least two pixels wide.
        QVERIFY(close_to(image.pixelColor(0, mid), role(false, "outline")));
        QVERIFY(!close_to(image.pixelColor(1, mid), role(false, "primary")));

        stepper->setFocus();
        QTRY_VERIFY(stepper->hasFocus());
        QCOMPARE(stepper->property("focused").toBool(), true);
        image = stepper->grab().toImage();
        for (int x : {0, 1})
            QVERIFY2(close_to(image.pixelColor(x, mid), role(false, "primary")),
                     qPrintable(image.pixelColor(x, mid).name()));
        other->setFocus();
        QTRY_VERIFY(!stepper->hasFocus());
        QCOMPARE(stepper->property("focused").toBool(), false);
    }

    // Checks that the state and signal change at the click while progress follows later, running
    // from 0 when off to 1 when on.
    void toggle_clicks_and_animates() {
        AppleToggle toggle;
        QCOMPARE(toggle.size(), QSize(44, 26));
        QCOMPARE(toggle.cursor().shape(), Qt::PointingHandCursor);
        QSignalSpy spy(&toggle, &AppleToggle::toggled);
        QTest::mouseClick(&toggle, Qt::LeftButton);
        QVERIFY(toggle.isChecked());
        QCOMPARE(spy.size(), 1); // at once, before the animation ends
        // The retry loop runs the event loop, which the animation needs to advance. It stops as
        // soon as the knob has left its starting point, so the second click normally lands
        // mid-way.
        QTRY_VERIFY(toggle.progress() > 0);
        const qreal reached = toggle.progress();
        // A second click reverses from wherever the knob is, not from the end.
        QTest::mouseClick(&toggle, Qt::LeftButton);
        QCOMPARE(toggle.progress(), reached);
        QCOMPARE(spy.size(), 2);
        QCOMPARE(spy.at(0).at(0).toBool(), true);
        QCOMPARE(spy.at(1).at(0).toBool(), false);
        QTRY_COMPARE(toggle.progress(), 0.0);
        // The toggle is already off, so setting it off again must not emit a third signal.
        toggle.setChecked(false);
        QCOMPARE(spy.size(), 2);

        // A toggle built in the on state starts at its end position, with no opening animation.
        AppleToggle on(true);
        QCOMPARE(on.progress(), 1.0);
        QVERIFY(on.isChecked());
    }

    void toggle_paints_track_and_knob_data() {
        QTest::addColumn<qreal>("progress");
        QTest::addColumn<bool>("enabled");
        QTest::newRow("off") << 0.0 << true;
        QTest::newRow("half way") << 0.5 << true;
        QTest::newRow("on") << 1.0 << true;
        QTest::newRow("disabled on") << 1.0 << false;
    }

    // Sets progress directly instead of running the animation, so the half-way picture is the same
    // each time. Track and knob colours are then recomputed here and compared with sampled pixels.
    void toggle_paints_track_and_knob() {
        QFETCH(qreal, progress);
        QFETCH(bool, enabled);
        AppleToggle toggle;
        toggle.set_progress(progress);
        toggle.setEnabled(enabled);
        const QColor from = role(false, "outline_variant");
        const QColor to = role(false, "primary");
        // Each channel moves linearly from the off colour to the on colour: a channel going from
        // 200 to 100 is 150 at progress 0.5. Disabling lowers the alpha to 90 and leaves the
        // colour mix alone.
        QColor track(qRound(from.red() + (to.red() - from.red()) * progress),
                     qRound(from.green() + (to.green() - from.green()) * progress),
                     qRound(from.blue() + (to.blue() - from.blue()) * progress),
                     enabled ? 255 : 90);
        const QImage image = render(&toggle);
        // The point (22, 1) is the middle of the 44 pixel width and lies above the knob, whose top
        // is at 3. It shows plain track at each progress value.
        QVERIFY2(close_to(image.pixelColor(22, 1), track, 2),
                 qPrintable(image.pixelColor(22, 1).name(QColor::HexArgb)));
        // Knob centre: 3 + 18 * progress + 10 across, 13 down; white, 180 alpha over the track.
        const QColor knob = image.pixelColor(qRound(13 + 18 * progress), 13);
        // White at alpha 1 or 180/255, composited over the track (source over).
        const qreal a_knob = enabled ? 1.0 : 180 / 255.0;
        const qreal a_track = track.alphaF();
        // Source-over coverage is the knob's alpha plus the part of the track that shows through.
        // When disabled that is 180 + 90 * 75 / 255, about 206 of 255; when enabled the opaque
        // knob gives 255.
        const qreal a_out = a_knob + a_track * (1 - a_knob);
        const auto over = [&](int channel) {
            // The image format stores colours not multiplied by alpha, so the mixed channel is
            // divided by the resulting alpha. For a track channel of 0 in the disabled case this
            // gives 255 * 180 / 206.5, about 222.
            return qRound((255 * a_knob + channel * a_track * (1 - a_knob)) / a_out);
        };
        const QColor expected(over(track.red()), over(track.green()), over(track.blue()),
                              qRound(a_out * 255));
        QVERIFY2(close_to(knob, expected, 3), qPrintable(knob.name(QColor::HexArgb)));
        // Knob edge on the far side is track colour again.
        QVERIFY(close_to(image.pixelColor(progress > 0.5 ? 3 : 40, 13), track, 2));
    }

    void disabled_toggle_ignores_clicks() {
        AppleToggle toggle;
        toggle.setEnabled(false);
        QSignalSpy spy(&toggle, &AppleToggle::toggled);
        QTest::mouseClick(&toggle, Qt::LeftButton);
        QCOMPARE(spy.size(), 0);
        QVERIFY(!toggle.isChecked());
    }

    // Tab reaches the switch, Space and Return flip it (not when disabled), and assistive
    // tools read it as a check box with its state.
    void toggle_by_keyboard_and_screen_reader() {
        QWidget window;
        auto* layout = new QHBoxLayout(&window);
        auto* before = new QPushButton(QStringLiteral("Before"), &window);
        // Qt's default tab order follows the order of creation, so the switch must be created
        // after the "Before" button for Tab to lead from one to the other.
        auto* toggle = new AppleToggle(false, &window);
        toggle->setAccessibleName(QStringLiteral("Draft with AI"));
        layout->addWidget(before);
        layout->addWidget(toggle);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        before->setFocus();
        QTest::keyClick(before, Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), toggle);
        QSignalSpy toggled(toggle, &AppleToggle::toggled);
        QTest::keyClick(toggle, Qt::Key_Space);
        QTest::keyClick(toggle, Qt::Key_Return);
        QTest::keyClick(toggle, Qt::Key_Space);
        // Three flips from off give on, off and on, so the count and the final state together show
        // that Return worked as well as Space.
        QCOMPARE(toggled.size(), 3);
        QVERIFY(toggle->isChecked());
        // The interface belongs to Qt's accessibility cache and must not be deleted here.
        QAccessibleInterface* node = QAccessible::queryAccessibleInterface(toggle);
        QCOMPARE(node->role(), QAccessible::CheckBox);
        QCOMPARE(node->text(QAccessible::Name), QStringLiteral("Draft with AI"));
        QVERIFY(node->state().checked);
        toggle->setEnabled(false);
        // The switch was left on, so a key that still worked while disabled would turn it off.
        QTest::keyClick(toggle, Qt::Key_Space);
        QVERIFY(toggle->isChecked());
    }

    void check_circle_states() {
        AppleCheckCircle circle;
        QCOMPARE(circle.size(), QSize(24, 24));
        QVERIFY(circle.testAttribute(Qt::WA_Hover));
        QSignalSpy spy(&circle, &AppleCheckCircle::toggled);
        QImage image = render(&circle);
        // The point lies on the thin, curved ring, where antialiasing blends the colour with the
        // transparent background, hence the wide tolerance.
        QVERIFY(close_to(image.pixelColor(1, 12), role(false, "outline"), 40));
        // An unchecked circle that is not hovered is a bare ring, so its centre stays unpainted.
        QCOMPARE(image.pixelColor(12, 12).alpha(), 0);

        // The second argument skips the animation, which puts progress at 1 immediately. The
        // signal is emitted all the same.
        circle.setChecked(true, false);
        QCOMPARE(circle.progress(), 1.0);
        QCOMPARE(spy.size(), 1);
        QCOMPARE(spy.at(0).at(0).toBool(), true);
        image = render(&circle);
        QVERIFY(close_to(image.pixelColor(1, 12), role(false, "primary"), 10));
        QVERIFY(close_to(image.pixelColor(18, 12), role(false, "primary")));
        // On the tick's first stroke, between (6.72, 12.72) and (10.56, 16.32).
        QVERIFY2(close_to(image.pixelColor(8, 14), Qt::white, 40),
                 qPrintable(image.pixelColor(8, 14).name()));

        // The theme in force is taken at paint time.
        theme::apply_theme(qApp, theme::ThemeMode::DARK);
        // Nothing is set on the circle between the two renderings, so the new fill colour must
        // come from the theme lookup during painting.
        QVERIFY(close_to(render(&circle).pixelColor(18, 12), role(true, "primary")));
        theme::apply_theme(qApp, theme::ThemeMode::LIGHT);

        // Setting the state it already has must not emit again, with the animated form of the call
        // either.
        circle.setChecked(true);
        QCOMPARE(spy.size(), 1);
    }

    void check_circle_click_animates_with_overshoot() {
        AppleCheckCircle circle;
        QSignalSpy spy(&circle, &AppleCheckCircle::toggled);
        QTest::mouseClick(&circle, Qt::LeftButton);
        QCOMPARE(spy.size(), 1);
        QVERIFY(circle.isChecked());
        qreal highest = 0;
        QElapsedTimer elapsed;
        elapsed.start();
        // Polls progress for a fixed 800 ms, waiting in small steps so that the event loop can
        // drive the animation. The loop does not stop at the peak, because the check after it
        // needs the animation to have settled at exactly 1.
        while (elapsed.elapsed() < 800) {
            highest = std::max(highest, circle.progress());
            QTest::qWait(5);
        }
        QVERIFY2(highest > 1.0, qPrintable(QString::number(highest)));
        QCOMPARE(circle.progress(), 1.0);
        // The overshoot is not drawn: the ring looks the same as when settled.
        circle.set_progress(1.08);
        // Progress may go past 1, but painting must treat 1.08 like 1.0, so the two images have to
        // be identical pixel for pixel.
        const QImage overshoot = render(&circle);
        circle.set_progress(1.0);
        QCOMPARE(overshoot, render(&circle));
    }

    void check_circle_hover_disc() {
        AppleCheckCircle circle;
        // The hover event is built by hand so that the test does not depend on where the real
        // pointer is.
        QEnterEvent enter(QPointF(12, 12), QPointF(12, 12), QPointF(12, 12));
        QApplication::sendEvent(&circle, &enter);
        QVERIFY(circle.is_hovered());
        // The hover disc is a faint tint: alpha 20 of 255, about 8 percent, over the otherwise
        // empty centre.
        const QColor disc = render(&circle).pixelColor(12, 12);
        QVERIFY2(qAbs(disc.alpha() - 20) <= 2, qPrintable(disc.name(QColor::HexArgb)));

        circle.setChecked(true, false);
        const QImage hovered = render(&circle);
        QEvent leave(QEvent::Leave);
        QApplication::sendEvent(&circle, &leave);
        QVERIFY(!circle.is_hovered());
        QCOMPARE(hovered, render(&circle)); // no disc behind a checked circle
    }

    void title_bar_close_and_hover() {
        DialogTitleBar bar("Settings");
        QCOMPARE(bar.height(), 52);
        QCOMPARE(bar.close_button()->size(), QSize(13, 13));
        QCOMPARE(bar.title_label()->text(), QString("Settings"));
        // Style sheet fonts are applied when a widget is polished, which normally happens on first
        // show. Polishing now makes the font readable before that.
        bar.title_label()->ensurePolished();
        QCOMPARE(bar.title_label()->font().pixelSize(), theme::TS_HEADLINE_SMALL);
        QCOMPARE(bar.title_label()->font().weight(), QFont::Medium);
        QSignalSpy spy(&bar, &DialogTitleBar::close_clicked);
        bar.resize(400, 52);
        bar.show();
        // The event goes to the bar and not to the button, so the close glyph appears as soon as
        // the pointer is anywhere on the bar.
        QEnterEvent enter(QPointF(100, 20), QPointF(100, 20), QPointF(100, 20));
        QApplication::sendEvent(&bar, &enter);
        QCOMPARE(bar.close_button()->text(), QString::fromUtf8("\u00D7"));
        QEvent leave(QEvent::Leave);
        QApplication::sendEvent(&bar, &leave);
        QCOMPARE(bar.close_button()->text(), QString());
        QTest::mouseClick(bar.close_button(), Qt::LeftButton);
        QCOMPARE(spy.size(), 1);

        // The leave event has removed the glyph, so the centre pixel is the dot's own colour. The
        // unpainted corner shows that the dot is round.
        const QImage dot = render(bar.close_button());
        QVERIFY(close_to(dot.pixelColor(6, 6), QColor("#FF5F57")));
        QCOMPARE(dot.pixelColor(0, 0).alpha(), 0);
    }

    void title_bar_colours_title() {
        DialogTitleBar bar("MMMM");
        bar.resize(400, 52);
        // Applying a title colour must not lose the headline font size, which is why the size is
        // checked again below.
        bar.apply_colors("#FF0000");
        bar.title_label()->ensurePolished();
        QCOMPARE(bar.title_label()->font().pixelSize(), theme::TS_HEADLINE_SMALL);
        // Wide letters such as M have stems thick enough to hold fully coloured pixels. The search
        // accepts one near-red pixel at any position, so it does not depend on the font's exact
        // shapes.
        const QImage image = render(bar.title_label());
        bool red = false;
        for (int y = 0; y < image.height() && !red; ++y)
            for (int x = 0; x < image.width() && !red; ++x)
                red = close_to(image.pixelColor(x, y), QColor(255, 0, 0), 10);
        QVERIFY(red);
    }

    void title_bar_elides_a_long_title_and_restores_it() {
        const QString title =
            QString("An item title far longer than the dialog is wide ").repeated(4);
        DialogTitleBar bar(title);
        bar.resize(300, 52);
        bar.show();
        QVERIFY(QTest::qWaitForWindowExposed(&bar));
        // The label keeps two texts: its own text() returns the full title, while the
        // QLabel::text() it hides holds what is displayed. The qualified calls below reach the
        // displayed one.
        ElidedLabel* label = bar.title_label();
        QCOMPARE(label->text(), title);
        QVERIFY(label->geometry().right() < bar.width());
        QVERIFY(label->QLabel::text().endsWith(QChar(0x2026)));
        QVERIFY(label->fontMetrics().horizontalAdvance(label->QLabel::text()) <= label->width());

        bar.title_label()->setText("Short");
        QCOMPARE(label->QLabel::text(), QString("Short"));
        bar.title_label()->setText(title);
        // At this width the full title fits, so the ellipsis must disappear without the title
        // being set again.
        bar.resize(4000, 52);
        QTRY_COMPARE(label->QLabel::text(), title);
    }

    void dragging_title_bar_moves_dialog() {
        QDialog dialog;
        dialog.setWindowFlag(Qt::FramelessWindowHint);
        auto* layout = new QVBoxLayout(&dialog);
        auto* bar = new DialogTitleBar("Move me", &dialog);
        layout->addWidget(bar);
        dialog.resize(400, 200);
        dialog.move(100, 100);
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        const QPoint start = dialog.pos();
        const QPoint local(200, 26);
        // The screen position is taken once before the drag. Computing it again after the dialog
        // has moved would add the movement twice.
        const QPoint global = bar->mapToGlobal(local);
        send_mouse(bar, QEvent::MouseButtonPress, local, global, Qt::LeftButton);
        send_mouse(bar, QEvent::MouseMove, local + QPoint(30, 20), global + QPoint(30, 20),
                   Qt::LeftButton);
        send_mouse(bar, QEvent::MouseButtonRelease, local + QPoint(30, 20), global + QPoint(30, 20),
                   Qt::NoButton);
        // The dialog must follow the pointer by exactly (30, 20). The window system may apply the
        // move late, hence the retry.
        QTRY_COMPARE(dialog.pos(), start + QPoint(30, 20));
        // Moving without a pressed button does nothing more.
        send_mouse(bar, QEvent::MouseMove, local, global, Qt::NoButton);
        // The extra move goes back to the starting point, so a drag still active after the release
        // would have shifted the dialog by (-30, -20).
        QCOMPARE(dialog.pos(), start + QPoint(30, 20));
    }
};

// Creates the QApplication that widgets need and runs the slots. The class is declared in a source
// file, so the moc output has to be included below it.
QTEST_MAIN(TestAnimatedControls)
#include "test_animated_controls.moc"
