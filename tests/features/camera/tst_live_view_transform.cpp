// ctest-label: unit
#include "features/camera/live_view_transform.h"

#include <QtTest>

#include <functional>

using namespace ivro;

// Tests the state behind the live view tools without any widget: turns, flips, zoom steps, cover
// mode and cover rectangle, the notifications sent on a change, and the snapshots used for a
// photo. Most cases are table rows that carry Step functions; a test runs them on a fresh
// LiveViewTransform and compares the values it ends with. Counter registers as an observer to show
// that real changes notify once and calls without effect stay silent. The rounding of the zoom and
// the clamping of covers are also tested directly.
Q_DECLARE_METATYPE(std::optional<ivro::LiveViewCoverRect>)

namespace {

using Step = std::function<void(LiveViewTransform&)>;

// A plain copy of the transform's values. stateOf() fills it by position, so the members here and
// the list there must keep the same order.
struct State {
    int quarterTurns = 0;
    bool flipX = false;
    bool flipY = false;
    double scale = 1.0;
    bool coverMode = false;
    std::optional<LiveViewCoverRect> coverRect;
};

State stateOf(const LiveViewTransform& t) {
    return {t.quarterTurns(), t.flipX(), t.flipY(), t.scale(), t.coverMode(), t.coverRect()};
}

// Large enough and inside the picture, so it is stored unchanged; its four edges differ, so edges
// that were mixed up would show.
const LiveViewCoverRect kRect{0.1, 0.2, 0.6, 0.7};

// Counts notifications of one transform.
struct Counter {
    // The observer keeps a pointer to this counter, so the counter must not be copied or moved,
    // and the transform must not notify after the counter is gone.
    explicit Counter(LiveViewTransform& t) {
        t.addObserver([this] { ++count; });
    }
    int count = 0;
};

} // namespace

// Needed so that Step can be a test table column and be read back by QFETCH. The macro has to
// stand outside the namespaces.
Q_DECLARE_METATYPE(Step)

class TestLiveViewTransform : public QObject {
    Q_OBJECT
private slots:
    void startsInTheDefaultState() {
        LiveViewTransform t;
        QVERIFY(t.isDefault());
        QCOMPARE(t.scale(), 1.0);
        QVERIFY(!t.coverRect());
        QVERIFY(t.canZoomIn());
        // 1.0 is the lower end of the zoom range, so only zooming in is possible at the start.
        QVERIFY(!t.canZoomOut());
        QVERIFY(!t.photoBakeOrNull());
        QVERIFY(t.snapshot().isIdentity());
    }

    // Each operation, from a given start, with the state it leaves and how many
    // notifications it sends.
    void operations_data() {
        // Setup brings the transform to the starting point and operation is the call under test.
        // The notifications column counts those sent by operation alone.
        QTest::addColumn<Step>("setup");
        QTest::addColumn<Step>("operation");
        QTest::addColumn<int>("quarterTurns");
        QTest::addColumn<bool>("flipX");
        QTest::addColumn<bool>("flipY");
        QTest::addColumn<double>("scale");
        QTest::addColumn<bool>("coverMode");
        QTest::addColumn<bool>("hasCover");
        QTest::addColumn<int>("notifications");
        const Step nothing = [](LiveViewTransform&) {};
        // Builds a Step that runs another one n times. It captures copies, because the rows are
        // used after this function has returned.
        auto times = [](int n, Step s) {
            return Step([=](LiveViewTransform& t) {
                for (int i = 0; i < n; ++i)
                    s(t);
            });
        };
        const Step cw = [](LiveViewTransform& t) { t.rotateClockwise(); };
        const Step acw = [](LiveViewTransform& t) { t.rotateAnticlockwise(); };
        const Step in = [](LiveViewTransform& t) { t.zoomIn(); };
        const Step out = [](LiveViewTransform& t) { t.zoomOut(); };
        const Step coverOn = [](LiveViewTransform& t) { t.toggleCoverMode(); };
        const Step covered = [](LiveViewTransform& t) {
            t.toggleCoverMode();
            t.setCoverRect(kRect);
        };

        QTest::newRow("rotate clockwise")
            << nothing << cw << 1 << false << false << 1.0 << false << false << 1;
        // Three turns in the setup and one more make four, which wraps to 0 and still counts as a
        // change.
        QTest::newRow("four clockwise turns come back to 0")
            << times(3, cw) << cw << 0 << false << false << 1.0 << false << false << 1;
        QTest::newRow("anticlockwise from 0 gives 3")
            << nothing << acw << 3 << false << false << 1.0 << false << false << 1;
        QTest::newRow("anticlockwise from 1 gives 0")
            << cw << acw << 0 << false << false << 1.0 << false << false << 1;
        QTest::newRow("flip X") << nothing << Step([](LiveViewTransform& t) { t.toggleFlipX(); }) << 0 << true
                                << false << 1.0 << false << false << 1;
        QTest::newRow("flip Y twice") << Step([](LiveViewTransform& t) { t.toggleFlipY(); })
                                      << Step([](LiveViewTransform& t) { t.toggleFlipY(); }) << 0 << false
                                      << false << 1.0 << false << false << 1;
        QTest::newRow("zoom in") << nothing << in << 0 << false << false << 1.25 << false << false << 1;
        // Seven steps reach 2.75, so the eighth is the last that changes anything.
        QTest::newRow("zoom in to the top")
            << times(7, in) << in << 0 << false << false << 3.0 << false << false << 1;
        // Already at 3.0 after eight steps: the ninth changes nothing and must not notify.
        QTest::newRow("zoom in at 3 does nothing")
            << times(8, in) << in << 0 << false << false << 3.0 << false << false << 0;
        QTest::newRow("zoom out") << times(2, in) << out << 0 << false << false << 1.25 << false << false
                                  << 1;
        QTest::newRow("zoom out at 1 does nothing")
            << nothing << out << 0 << false << false << 1.0 << false << false << 0;
        QTest::newRow("cover mode on")
            << nothing << coverOn << 0 << false << false << 1.0 << true << false << 1;
        QTest::newRow("cover drawn") << coverOn << Step([](LiveViewTransform& t) { t.setCoverRect(kRect); })
                                     << 0 << false << false << 1.0 << true << true << 1;
        QTest::newRow("same cover again is no change")
            << covered << Step([](LiveViewTransform& t) { t.setCoverRect(kRect); }) << 0 << false << false
            << 1.0 << true << true << 0;
        // 0.515 - 0.5 is 0.015, under the limit of 0.02. The call is dropped without a
        // notification and the earlier cover stays.
        QTest::newRow("cover under 2 % wide keeps the old one") << covered << Step([](LiveViewTransform& t) {
            t.setCoverRect({0.5, 0.1, 0.515, 0.9});
        }) << 0 << false << false << 1.0 << true << true << 0;
        // coverOn toggles, so after covered it switches the mode off. The mode and the rectangle
        // go together in one notification.
        QTest::newRow("cover mode off removes the cover")
            << covered << coverOn << 0 << false << false << 1.0 << false << false << 1;
        // All values change at once, yet observers hear of it once, not once per value.
        QTest::newRow("reset everything") << Step([&](LiveViewTransform& t) {
            t.rotateClockwise();
            t.toggleFlipX();
            t.toggleFlipY();
            t.zoomIn();
            t.toggleCoverMode();
            t.setCoverRect(kRect);
        }) << Step([](LiveViewTransform& t) { t.reset(); })
                                          << 0 << false << false << 1.0 << false << false << 1;
        QTest::newRow("reset with only cover mode on")
            << coverOn << Step([](LiveViewTransform& t) { t.reset(); }) << 0 << false << false << 1.0 << false
            << false << 1;
        QTest::newRow("reset of a default transform sends nothing")
            << nothing << Step([](LiveViewTransform& t) { t.reset(); }) << 0 << false << false << 1.0 << false
            << false << 0;
        // Whether reset() has something to do depends on the present values, not on what was
        // called before.
        QTest::newRow("reset after coming back to default by hand sends nothing")
            << Step([](LiveViewTransform& t) {
                   t.toggleFlipX();
                   t.toggleFlipX();
                   t.zoomIn();
                   t.zoomOut();
               })
            << Step([](LiveViewTransform& t) { t.reset(); }) << 0 << false << false << 1.0 << false << false
            << 0;
    }

    void operations() {
        QFETCH(Step, setup);
        QFETCH(Step, operation);
        LiveViewTransform t;
        setup(t);
        // Attached after the setup, so the changes made there are not counted.
        Counter counter(t);
        operation(t);
        const State s = stateOf(t);
        QTEST(s.quarterTurns, "quarterTurns");
        QTEST(s.flipX, "flipX");
        QTEST(s.flipY, "flipY");
        QTEST(s.scale, "scale");
        QTEST(s.coverMode, "coverMode");
        QTEST(s.coverRect.has_value(), "hasCover");
        QTEST(counter.count, "notifications");
    }

    void zoomWalksInQuarterSteps() {
        LiveViewTransform t;
        QList<double> scales;
        // The loop ends only because canZoomIn() turns false at the top of the range. Quarter
        // steps are exact in binary, so no rounding error builds up over the eight steps.
        while (t.canZoomIn()) {
            t.zoomIn();
            scales.append(t.scale());
        }
        QCOMPARE(scales, (QList<double>{1.25, 1.5, 1.75, 2.0, 2.25, 2.5, 2.75, 3.0}));
        QVERIFY(!t.canZoomIn());
        QVERIFY(t.canZoomOut());
        while (t.canZoomOut())
            t.zoomOut();
        QCOMPARE(t.scale(), 1.0);
    }

    void snappedScale_data() {
        QTest::addColumn<double>("x");
        QTest::addColumn<double>("expected");
        QTest::newRow("on a step") << 1.5 << 1.5;
        // The nearest step to 0.85 is 0.75, which is below the range, so the result is 1.
        QTest::newRow("1.1 - 0.25 snaps to 1") << 0.85 << 1.0;
        // 1.35 is 0.10 away from 1.25 and 0.15 away from 1.5.
        QTest::newRow("1.1 + 0.25 snaps to 1.25") << 1.35 << 1.25;
        QTest::newRow("half a step rounds up") << 1.125 << 1.25;
        QTest::newRow("just under half a step") << 1.1249 << 1.0;
        QTest::newRow("below the range") << 0.2 << 1.0;
        QTest::newRow("negative") << -3.0 << 1.0;
        QTest::newRow("above the range") << 3.2 << 3.0;
        QTest::newRow("far above") << 100.0 << 3.0;
        // Exactly between 2.75 and 3.0, so it rounds up, and the result is still inside the range.
        QTest::newRow("2.875 rounds to 3") << 2.875 << 3.0;
    }

    void snappedScale() {
        QFETCH(double, x);
        QFETCH(double, expected);
        QCOMPARE(LiveViewTransform::_snappedScale(x), expected);
    }

    void normalizedOrNull_data() {
        QTest::addColumn<LiveViewCoverRect>("rect");
        QTest::addColumn<std::optional<LiveViewCoverRect>>("expected");
        const auto none = std::optional<LiveViewCoverRect>();
        QTest::newRow("inside") << kRect << std::optional(kRect);
        // Each edge is limited to the range 0 to 1, so a rectangle larger than the picture covers
        // all of it.
        QTest::newRow("clamped to the picture")
            << LiveViewCoverRect{-0.5, -1, 1.5, 2} << std::optional(LiveViewCoverRect{0, 0, 1, 1});
        // In doubles 0.12 - 0.10 comes out slightly below 0.02, so a strict comparison without a
        // tolerance would drop this rectangle.
        QTest::newRow("exactly 2 %") << LiveViewCoverRect{0.10, 0.30, 0.12, 0.32}
                                     << std::optional(LiveViewCoverRect{0.10, 0.30, 0.12, 0.32});
        QTest::newRow("too narrow") << LiveViewCoverRect{0.1, 0.1, 0.119, 0.5} << none;
        QTest::newRow("too flat") << LiveViewCoverRect{0.1, 0.1, 0.5, 0.119} << none;
        // Edges in the wrong order are not swapped here but give nothing; sorting corners is the
        // work of spanning().
        QTest::newRow("inverted") << LiveViewCoverRect{0.6, 0.7, 0.1, 0.2} << none;
        // The width is measured after clamping: 0.99 to 1.5 becomes 0.99 to 1, only 0.01 wide.
        QTest::newRow("narrow once clamped") << LiveViewCoverRect{0.99, 0.1, 1.5, 0.5} << none;
        // A NaN edge becomes 0 and does not spread into the stored cover.
        QTest::newRow("NaN edge") << LiveViewCoverRect{qQNaN(), 0.1, 0.5, 0.5}
                                  << std::optional(LiveViewCoverRect{0, 0.1, 0.5, 0.5});
    }

    void normalizedOrNull() {
        QFETCH(LiveViewCoverRect, rect);
        QFETCH(std::optional<LiveViewCoverRect>, expected);
        QCOMPARE(LiveViewTransform::_normalizedOrNull(rect), expected);
    }

    // The smaller and larger value are picked for x and y separately, so a drag towards the bottom
    // left works too: (0.6, 0.1) and (0.2, 0.5) give left 0.2, top 0.1, right 0.6 and bottom 0.5.
    void dragCornersInEitherOrder() {
        QCOMPARE(LiveViewCoverRect::spanning({0.6, 0.1}, {0.2, 0.5}),
                 (LiveViewCoverRect{0.2, 0.1, 0.6, 0.5}));
        QCOMPARE(LiveViewCoverRect::spanning({0.2, 0.5}, {0.6, 0.1}),
                 (LiveViewCoverRect{0.2, 0.1, 0.6, 0.5}));
    }

    void snapshotCopiesTheTransform() {
        LiveViewTransform t;
        t.rotateClockwise();
        t.toggleFlipY();
        t.zoomIn();
        t.toggleCoverMode();
        t.setCoverRect(kRect);
        const LiveViewTransformSnapshot s = t.snapshot();
        QCOMPARE(s.quarterTurns, 1);
        QCOMPARE(s.flipX, false);
        QCOMPARE(s.flipY, true);
        QCOMPARE(s.scale, 1.25);
        QCOMPARE(s.coverLeft, 0.1);
        QCOMPARE(s.coverTop, 0.2);
        QCOMPARE(s.coverRight, 0.6);
        QCOMPARE(s.coverBottom, 0.7);
        // Later changes do not reach a snapshot already taken.
        t.reset();
        QCOMPARE(s.quarterTurns, 1);
        // The transform has lost its cover through reset(), while the copy taken earlier still has
        // it.
        QVERIFY(s.hasCover());
    }

    void photoBakeOrNull_data() {
        QTest::addColumn<Step>("steps");
        QTest::addColumn<bool>("bakes");
        QTest::newRow("default") << Step([](LiveViewTransform&) {}) << false;
        // Cover mode without a rectangle does not alter the picture, so there is nothing to apply
        // to a photo.
        QTest::newRow("cover mode alone") << Step([](LiveViewTransform& t) { t.toggleCoverMode(); }) << false;
        QTest::newRow("cover") << Step([](LiveViewTransform& t) {
            t.toggleCoverMode();
            t.setCoverRect(kRect);
        }) << true;
        QTest::newRow("cover, then cover mode off") << Step([](LiveViewTransform& t) {
            t.toggleCoverMode();
            t.setCoverRect(kRect);
            t.toggleCoverMode();
        }) << false;
        QTest::newRow("turned") << Step([](LiveViewTransform& t) { t.rotateAnticlockwise(); }) << true;
        QTest::newRow("mirrored") << Step([](LiveViewTransform& t) { t.toggleFlipX(); }) << true;
        QTest::newRow("zoomed") << Step([](LiveViewTransform& t) { t.zoomIn(); }) << true;
        // The scale is back at exactly 1, so the photo needs no change.
        QTest::newRow("zoomed and back") << Step([](LiveViewTransform& t) {
            t.zoomIn();
            t.zoomOut();
        }) << false;
    }

    void photoBakeOrNull() {
        QFETCH(Step, steps);
        QFETCH(bool, bakes);
        LiveViewTransform t;
        steps(t);
        const auto bake = t.photoBakeOrNull();
        QCOMPARE(bake.has_value(), bakes);
        // For rows that bake nothing the optional is empty and may not be dereferenced.
        if (bake) {
            QCOMPARE(*bake, t.snapshot());
            QVERIFY(!bake->isIdentity());
        }
    }

    // The two questions differ: cover mode alone counts as a change that reset can undo, but not
    // as one that a photo has to carry.
    void resetViewEnabledWithCoverModeOnly() {
        LiveViewTransform t;
        t.toggleCoverMode();
        QVERIFY(!t.isDefault());
        QVERIFY(!t.photoBakeOrNull());
    }

    void disposedTransformNotifiesNobody() {
        LiveViewTransform t;
        Counter counter(t);
        t.dispose();
        t.rotateClockwise();
        t.zoomIn();
        QCOMPARE(counter.count, 0);
        QCOMPARE(t.quarterTurns(), 1); // the value still changes; only the notification is gone
    }
};

// The transform needs no widgets or screen, so a QCoreApplication is enough here.
QTEST_GUILESS_MAIN(TestLiveViewTransform)
#include "tst_live_view_transform.moc"
