// ctest-label: unit
#include "core/measure/edge_snap.h"

#include <QPainter>
#include <QTest>

#include <cmath>

using namespace ivro;

namespace {

// A dark disc of radius 60 centred at (100, 100) on a light ground, antialiased.
QImage discPicture() {
    QImage image(200, 200, QImage::Format_RGB32);
    image.fill(QColor(230, 230, 225));
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(25, 25, 30));
    p.drawEllipse(QPointF(100, 100), 60, 60);
    return image;
}

} // namespace

class TestEdgeSnap : public QObject {
    Q_OBJECT
private slots:
    void findsTheEdgeAlongTheDirection_data();
    void findsTheEdgeAlongTheDirection();
    void nothingToSnapTo();
    void alikeEdgesGoToTheNearest();
};

void TestEdgeSnap::findsTheEdgeAlongTheDirection_data() {
    QTest::addColumn<double>("angle"); // degrees, the direction from the centre
    QTest::addColumn<double>("startRadius");
    QTest::newRow("right, from inside") << 0.0 << 56.0;
    QTest::newRow("right, from outside") << 0.0 << 64.5;
    QTest::newRow("down") << 90.0 << 57.0;
    QTest::newRow("diagonal") << 45.0 << 63.0;
    QTest::newRow("left") << 180.0 << 58.3;
}

void TestEdgeSnap::findsTheEdgeAlongTheDirection() {
    QFETCH(double, angle);
    QFETCH(double, startRadius);
    const QImage picture = discPicture();
    const double a = angle * M_PI / 180;
    const QPointF direction(std::cos(a), std::sin(a));
    const QPointF start = QPointF(100, 100) + direction * startRadius;
    const auto snapped = snapToEdge(picture, start, direction * 3, 6);
    QVERIFY(snapped);
    const double radius = std::hypot(snapped->x() - 100, snapped->y() - 100);
    QVERIFY2(std::abs(radius - 60) < 0.5, qPrintable(QString::number(radius)));
    // Starting on either side of the edge ends on the same place.
    const auto fromOtherSide =
        snapToEdge(picture, QPointF(100, 100) + direction * (120 - startRadius), direction, 6);
    QVERIFY(fromOtherSide);
    QVERIFY(QLineF(*snapped, *fromOtherSide).length() < 0.5);
}

void TestEdgeSnap::nothingToSnapTo() {
    const QImage picture = discPicture();
    // Deep inside the disc: flat within reach.
    QVERIFY(!snapToEdge(picture, {100, 100}, {1, 0}, 6));
    // Weak noise-like ramp.
    QImage ramp(100, 20, QImage::Format_RGB32);
    for (int x = 0; x < 100; ++x)
        for (int y = 0; y < 20; ++y)
            ramp.setPixel(x, y, qRgb(x, x, x));
    QVERIFY(!snapToEdge(ramp, {50, 10}, {1, 0}, 6));
    QVERIFY(!snapToEdge(QImage(), {1, 1}, {1, 0}, 6));
    QVERIFY(!snapToEdge(picture, {40, 100}, {0, 0}, 6));
    QVERIFY(!snapToEdge(picture, {40, 100}, {1, 0}, 0));
}

// A scale's ticks, 2 px wide every 10 px: from near a tick, the end goes to
// that tick's edge, not to a neighbour's as strong.
void TestEdgeSnap::alikeEdgesGoToTheNearest() {
    QImage scale(200, 20, QImage::Format_RGB32);
    scale.fill(Qt::white);
    for (int x = 20; x < 200; x += 10)
        for (int y = 0; y < 20; ++y)
            scale.setPixel(x, y, qRgb(0, 0, 0)), scale.setPixel(x + 1, y, qRgb(0, 0, 0));
    for (const double start : {98.0, 100.5, 101.4}) {
        const auto snapped = snapToEdge(scale, {start, 10}, {1, 0}, 9);
        QVERIFY(snapped);
        QVERIFY2(snapped->x() > 99 && snapped->x() < 103, qPrintable(QString::number(snapped->x())));
    }
}

QTEST_GUILESS_MAIN(TestEdgeSnap)
#include "tst_edge_snap.moc"
