/*
 * Tests the home page from its parts up to the whole: the rounding and sweep of the progress ring,
 * the wrapping layout, and the view that turns topics and items into cards. The view tests fill a
 * HomeView through set_data and then read its cards, chips and visibility, or the pixels of a
 * grabbed card. Locale and theme are shared by the whole process, so tests that switch them set
 * English and the light theme again at the end. Sizes are fixed by resizing the view, since the
 * layout depends on them.
 */
#include "services/locale_service.h"
#include "strings.h"
#include "views/circular_progress_ring.h"
#include "views/flow_layout.h"
#include "views/home_view.h"
#include "views/theme.h"
#include "views/tip_banner.h"

#include <QApplication>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QScrollArea>
#include <QSignalSpy>
#include <QTest>
#include <QVariantAnimation>

#include <utility>

namespace {

Topic topic(qint64 id, const QString& name, const QString& color = "#E53935") {
    Topic t{name, {}, color};
    t.id = id;
    return t;
}

// `done` of `total` items of the topic, done ones first.
QList<RoadmapItem> items_of(qint64 topic_id, int done, int total) {
    QList<RoadmapItem> items;
    for (int i = 0; i < total; ++i) {
        RoadmapItem item{topic_id, QString("Step %1").arg(i)};
        // Topic 2 gets ids from 200 upwards and topic 3 from 300, so ids stay distinct while a
        // topic has at most 100 items.
        item.id = topic_id * 100 + i;
        item.is_done = i < done;
        items.append(item);
    }
    return items;
}

QStringList names(const QList<TopicCard*>& cards) {
    QStringList out;
    for (const TopicCard* card : cards)
        out.append(card->name());
    return out;
}

// Adds up the differences of the three channels, since smoothed edges rarely match a colour
// exactly. Channels that differ by 9, 3 and 3 give 15, well within the default of 40.
bool near(const QColor& a, const QColor& b, int tolerance = 40) {
    return std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) +
               std::abs(a.blue() - b.blue()) <=
           tolerance;
}

// Jumps to the end of the sweep instead of waiting for it, after which the rings show their final
// progress.
void finish_sweep(HomeView& view) {
    view.ring_animation()->setCurrentTime(view.ring_animation()->duration());
}

} // namespace

class TestHomeView : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() {
        locale_service::set_locale("en");
        theme::apply_theme(qApp, theme::ThemeMode::LIGHT);
    }

    // Spans are in sixteenths of a degree, as Qt draws arcs: a full circle is 360 * 16 = 5760, and
    // a negative span runs clockwise. Both the label and the span round towards zero, so neither
    // shows more than was done.
    void rounding_down_data() {
        QTest::addColumn<qreal>("progress");
        QTest::addColumn<QString>("label");
        QTest::addColumn<int>("span");
        // 3/8 is 37.5 percent, cut to 37, and 0.375 * 5760 is exactly 2160.
        QTest::newRow("3 of 8") << 3.0 / 8 << "37%" << -2160;
        QTest::newRow("1 of 8") << 1.0 / 8 << "12%" << -720;
        QTest::newRow("none") << 0.0 << "0%" << 0;
        QTest::newRow("all") << 1.0 << "100%" << -5760;
        QTest::newRow("199 of 200") << 199.0 / 200 << "99%" << -5731;
        QTest::newRow("2 of 3") << 2.0 / 3 << "66%" << -3840;
        // 0.29 * 100 comes out just below 29 in floating point, so simply cutting off the fraction
        // would show 28%.
        QTest::newRow("29 of 100") << 29.0 / 100 << "29%" << -1670;
        // Even one part in 11520 short of the end must not read 100%. The span is 5759.5 cut to
        // 5759, which leaves the circle open by one step.
        QTest::newRow("11519 of 11520") << 11519.0 / 11520 << "99%" << -5759;
        QTest::newRow("clamped above") << 1.7 << "100%" << -5760;
        QTest::newRow("clamped below") << -0.2 << "0%" << 0;
        QTest::newRow("span below one step") << 0.5 / 5760 << "0%" << 0;
        // One and a half steps are cut to one, not rounded to two.
        QTest::newRow("span one and a half steps") << 1.5 / 5760 << "0%" << -1;
    }

    void rounding_down() {
        QFETCH(qreal, progress);
        QFETCH(QString, label);
        QFETCH(int, span);
        QCOMPARE(CircularProgressRing::label_for(progress), label);
        QCOMPARE(CircularProgressRing::span_for(progress), span);
    }

    void ring_widget_sweeps_and_jumps() {
        CircularProgressRing ring(56, 5, true, QString("#E53935"));
        ring.set_progress(0.5);
        QCOMPARE(ring.animation()->state(), QAbstractAnimation::Running);
        QCOMPARE(ring.animation()->duration(), 700);
        QCOMPARE(ring.animation()->easingCurve().type(), QEasingCurve::OutCubic);
        // Passing false sets the value at once and must also stop the sweep started above, which
        // would otherwise go on changing the ring. The 2.0 is clamped to 1.0.
        ring.set_progress(2.0, false);
        QCOMPARE(ring.animation()->state(), QAbstractAnimation::Stopped);
        QCOMPARE(ring.progress(), 1.0);
    }

    // With cards of 208 by 172 and gaps of 16, columns start every 224 pixels and lines every 188.
    // Three cards take 3 * 208 + 2 * 16 = 656 pixels, yet at exactly 656 the third one wraps; it
    // needs one pixel more. Two lines are 188 + 172 = 360 high.
    void flow_wraps_on_the_last_pixel_column_data() {
        QTest::addColumn<int>("width");
        QTest::addColumn<Qt::LayoutDirection>("direction");
        QTest::addColumn<QList<QPoint>>("places");
        QTest::addColumn<int>("height");
        QTest::newRow("656: two per line")
            << 656 << Qt::LeftToRight << QList<QPoint>{{0, 0}, {224, 0}, {0, 188}} << 360;
        QTest::newRow("657: three per line")
            << 657 << Qt::LeftToRight << QList<QPoint>{{0, 0}, {224, 0}, {448, 0}} << 172;
        // A card wider than the layout still gets a line of its own instead of being dropped: 3 *
        // 172 + 2 * 16 = 548.
        QTest::newRow("narrower than one card")
            << 100 << Qt::LeftToRight << QList<QPoint>{{0, 0}, {0, 188}, {0, 376}} << 548;
        // Mirrored from the right edge: 657 - 208 = 449, then 224 less for each further card, down
        // to 1.
        QTest::newRow("right to left")
            << 657 << Qt::RightToLeft << QList<QPoint>{{449, 0}, {225, 0}, {1, 0}} << 172;
    }

    void flow_wraps_on_the_last_pixel_column() {
        QFETCH(int, width);
        QFETCH(Qt::LayoutDirection, direction);
        QFETCH(QList<QPoint>, places);
        QFETCH(int, height);
        QWidget container;
        container.setLayoutDirection(direction);
        auto* flow = new FlowLayout(&container);
        // The platform's default margins would shift the expected positions.
        flow->setContentsMargins(0, 0, 0, 0);
        QList<QWidget*> cards;
        for (int i = 0; i < 3; ++i) {
            auto* card = new QWidget(&container);
            card->setFixedSize(208, 172);
            flow->addWidget(card);
            cards.append(card);
        }
        // The height promised for a width must match the placement below, or a parent layout would
        // reserve too little or too much room.
        QCOMPARE(flow->heightForWidth(width), height);
        flow->setGeometry(QRect(0, 0, width, 1000));
        for (int i = 0; i < 3; ++i)
            QCOMPARE(cards[i]->geometry(), QRect(places[i], QSize(208, 172)));
    }

    void flow_is_a_layout() {
        QWidget container;
        auto* flow = new FlowLayout(&container, 16, 16);
        flow->setContentsMargins(5, 6, 7, 8);
        auto* small = new QWidget(&container);
        small->setMinimumSize(30, 90);
        auto* wide = new QWidget(&container);
        wide->setMinimumSize(120, 10);
        flow->addWidget(small);
        flow->addWidget(wide);
        QCOMPARE(flow->count(), 2);
        // QLayout requires a null pointer for an index out of range; Qt's own code walks a
        // layout's items until it gets one.
        QVERIFY(flow->itemAt(-1) == nullptr);
        QVERIFY(flow->itemAt(2) == nullptr);
        QVERIFY(flow->takeAt(2) == nullptr);
        QCOMPARE(flow->expandingDirections(), Qt::Orientations());
        QVERIFY(flow->hasHeightForWidth());
        // The width comes from one widget and the height from the other: the largest of each, plus
        // margins of 5 + 7 and 6 + 8. Nothing is summed, because the items can always wrap.
        QCOMPARE(flow->minimumSize(), QSize(120 + 12, 90 + 14));
        QCOMPARE(flow->sizeHint(), flow->minimumSize());
        // takeAt hands the layout item to the caller, who must delete it. The widget itself stays
        // with its parent container.
        delete flow->takeAt(0);
        QCOMPARE(flow->count(), 1);
        QCOMPARE(flow->itemAt(0)->widget(), wide);
    }

    void entries_counts_and_rings() {
        HomeView view;
        view.resize(1100, 800);
        view.show();
        // A topic without an id gets no card, as the list of names below shows.
        Topic nameless = topic(9, "No id");
        nameless.id.reset();
        // The ids match the topics below: 3 of 8 done, 1 of 8 and 2 of 2. Topic 4 is finished and
        // therefore gets no card, while topic 1 has no items and keeps one.
        QList<RoadmapItem> items = items_of(2, 3, 8) + items_of(3, 1, 8) + items_of(4, 2, 2);
        view.set_data({topic(1, "Empty"), topic(2, "Three of eight"), topic(3, "One of eight"),
                       topic(4, "Finished"), nameless},
                      items);
        QCOMPARE(names(view.cards()), (QStringList{"Empty", "Three of eight", "One of eight"}));
        const QList<TopicCard*> cards = view.cards();
        QCOMPARE(cards[0]->count_text(), locale_service::tr(strings::ITEMS_PANEL_EMPTY_STATE));
        QCOMPARE(cards[1]->count_text(), QString("3/8 done"));
        QCOMPARE(CircularProgressRing::label_for(cards[1]->progress()), QString("37%"));
        QCOMPARE(CircularProgressRing::label_for(cards[2]->progress()), QString("12%"));
        QCOMPARE(cards[0]->progress(), 0.0);
        // Every rebuild sweeps every ring up from nothing.
        QCOMPARE(view.ring_animation()->state(), QAbstractAnimation::Running);
        // progress() is already the final value here, while shown_progress() follows the animation
        // and still stands at its start.
        QCOMPARE(cards[1]->shown_progress(), 0.0);
        finish_sweep(view);
        QCOMPARE(cards[1]->shown_progress(), 3.0 / 8);
        QCOMPARE(cards[0]->size(), QSize(208, 172));
        // Each language places the word itself and writes the numbers with its own digits.
        for (const auto& [code, count] : {std::pair<QString, QString>{"zh", "已完成 3/8"},
                                          {"th", "เสร็จแล้ว 3/8"},
                                          {"fa", "۳/۸ انجام‌شده"}}) {
            // The cards are not rebuilt: the ones already shown must change their text when the
            // locale changes.
            locale_service::set_locale(code);
            // The text carries invisible isolates that keep the numbers in order in right-to-left
            // text. They are removed so that only what the reader sees is compared.
            QCOMPARE(cards[1]
                         ->count_text()
                         .remove(QChar(locale_service::FIRST_STRONG_ISOLATE))
                         .remove(QChar(locale_service::POP_DIRECTIONAL_ISOLATE)),
                     count);
        }
        locale_service::set_locale("en");
    }

    void painted_ring_colour_and_label() {
        HomeView view;
        view.resize(1100, 800);
        view.show();
        view.set_data({topic(1, "Empty", "#E53935"), topic(2, "Three of eight", "#1E88E5")},
                      items_of(2, 3, 8));
        finish_sweep(view);
        // Lets the pending layout and paint events run, so that the cards have their final places
        // before they are grabbed.
        QCoreApplication::processEvents();
        for (TopicCard* card : view.cards()) {
            const QImage image = card->grab().toImage();
            const QRect ring = card->ring_rect();
            // Twelve o'clock on the line: the arc starts there.
            const QColor top = image.pixelColor(ring.center().x(), ring.top() + 3);
            // Without progress there is no arc, and the same pixel shows the track colour instead.
            const bool started = card->progress() > 0;
            QVERIFY2(near(top, started ? card->color() : theme::color("surface_container_highest")),
                     qPrintable(card->name() + " " + top.name()));
            // Half past, on the line: drawn only where more than half is done.
            const QColor bottom = image.pixelColor(ring.center().x(), ring.bottom() - 3);
            // Neither 0 nor 3/8 reaches the half, so both cards must show the bare track here.
            QVERIFY(near(bottom, theme::color("surface_container_highest")));
            // The percentage is written in the middle in on_surface.
            int ink = 0;
            for (int x = ring.center().x() - 14; x <= ring.center().x() + 14; ++x)
                for (int y = ring.center().y() - 5; y <= ring.center().y() + 5; ++y)
                    ink += near(image.pixelColor(x, y), theme::color("on_surface"), 60) ? 1 : 0;
            // The window is 29 by 11 pixels around the centre. Smoothed letters match the text
            // colour only in part, so a handful of close pixels is enough.
            QVERIFY2(ink > 10, qPrintable(card->name()));
        }
    }

    void card_background_follows_the_theme() {
        HomeView view;
        view.resize(800, 600);
        view.show();
        view.set_data({topic(1, "Topic")}, {});
        // Grabs the card anew on each call, so a colour kept from the previous theme would be
        // noticed. The point lies near the lower left corner of the card.
        const auto background = [&view] {
            return view.cards().first()->grab().toImage().pixelColor(20, 150);
        };
        QCOMPARE(background(), theme::to_color(theme::SURFACE_CONTAINER_LOW));
        theme::apply_theme(qApp, theme::ThemeMode::DARK);
        QCOMPARE(background(), theme::to_color(theme::DARK_SURFACE_CONTAINER_LOW));
        theme::apply_theme(qApp, theme::ThemeMode::LIGHT);
    }

    void empty_state_keeps_the_banner() {
        HomeView view;
        view.resize(900, 700);
        view.show();
        // Both items are done, so the only topic is finished and no card remains; the empty state
        // takes the place of the scroll area.
        view.set_data({topic(1, "Done topic")}, items_of(1, 2, 2));
        QVERIFY(view.cards().isEmpty());
        QVERIFY(view.empty_state()->isVisible());
        QVERIFY(!view.scroll_area()->isVisible());
        // Without a backend every tip counts as new: the banner still shows above, once the
        // data thread has answered.
        QTRY_VERIFY(view.tip_banner()->isVisible());
        view.set_data({topic(1, "Open topic")}, items_of(1, 0, 2));
        QVERIFY(!view.empty_state()->isVisible());
        QVERIFY(view.scroll_area()->isVisible());
    }

    void in_progress_chip_vanishes_and_falls_back() {
        HomeView view;
        view.resize(900, 700);
        view.show();
        // With no data nothing can be in progress, so the chip starts out hidden.
        QVERIFY(!view.filter_chip("In Progress")->isVisible());
        // Fresh has 0 of 3 done and Started 1 of 3, so only Started counts as in progress and
        // brings the chip up.
        view.set_data({topic(1, "Fresh"), topic(2, "Started")},
                      items_of(1, 0, 3) + items_of(2, 1, 3));
        QPushButton* in_progress = view.filter_chip("In Progress");
        QVERIFY(in_progress->isVisible());
        QTest::mouseClick(in_progress, Qt::LeftButton);
        QCOMPARE(view.filter(), QString("In Progress"));
        QCOMPARE(names(view.cards()), QStringList{"Started"});
        // The chosen chip is marked by a check mark in front of its text, besides being checked.
        QVERIFY(in_progress->text().startsWith(QString::fromUtf8("\u2713 ")));
        // Clicking the chosen chip again keeps it chosen.
        QTest::mouseClick(in_progress, Qt::LeftButton);
        QVERIFY(in_progress->isChecked());

        // Started now has 3 of 3 done, so nothing is in progress and the chosen chip disappears.
        // The filter must return to All, or the page would stay filtered by a chip that the user
        // can no longer see or switch off.
        view.set_data({topic(1, "Fresh"), topic(2, "Started")},
                      items_of(1, 0, 3) + items_of(2, 3, 3));
        QVERIFY(!in_progress->isVisible());
        QCOMPARE(view.filter(), QString("All"));
        QVERIFY(view.filter_chip("All")->isChecked());
        QVERIFY(!in_progress->isChecked());
        QVERIFY(view.filter_chip("All")->text().startsWith(QString::fromUtf8("\u2713 ")));
        QCOMPARE(names(view.cards()), QStringList{"Fresh"});
    }

    void card_click_selects_its_topic() {
        HomeView view;
        view.resize(900, 700);
        view.show();
        // The ids differ from the positions, so a signal that carried the card's index instead of
        // the topic's id would be caught.
        view.set_data({topic(11, "First"), topic(42, "Second")}, {});
        QSignalSpy selected(&view, &HomeView::topic_selected);
        // Only the left button selects; a right click must leave the signal silent.
        QTest::mouseClick(view.cards().at(1), Qt::RightButton);
        QCOMPARE(selected.count(), 0);
        QTest::mouseClick(view.cards().at(1), Qt::LeftButton);
        QCOMPARE(selected.count(), 1);
        QCOMPARE(selected.at(0).at(0).toLongLong(), 42);
    }

    void grid_wraps_with_the_view() {
        HomeView view;
        view.set_data({topic(1, "A"), topic(2, "B"), topic(3, "C")}, {});
        view.show();
        // Counts the lines by the distinct top edges of the cards. The events have to run first,
        // because the resize does not place the cards until the layout is activated.
        const auto lines = [&view](int width) {
            view.resize(width, 700);
            QCoreApplication::processEvents();
            QSet<int> tops;
            for (const TopicCard* card : view.cards())
                tops.insert(card->y());
            return tops.size();
        };
        QCOMPARE(lines(1200), 1);
        // Two cards with their gap take 432 pixels and three take 656, so at 560 the third one
        // moves to a second line.
        QCOMPARE(lines(560), 2);
    }
};

QTEST_MAIN(TestHomeView)
#include "test_home_view.moc"
