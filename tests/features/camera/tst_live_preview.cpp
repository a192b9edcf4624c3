// ctest-label: ui
#include "features/camera/live_preview.h"
#include "testlib/stub_camera_source.h"
#include "testlib/test_support.h"

#include <QPainter>
#include <QSignalSpy>
#include <QtTest>

using namespace ivro;

namespace {
QImage filled(QSize size, QColor colour) {
    QImage image(size, QImage::Format_RGB32);
    image.fill(colour);
    return image;
}
} // namespace

class TestLivePreview : public QObject {
    Q_OBJECT
private slots:
    // Where the picture lands: inside the stream's aspect box when known, else
    // its own; always centred and entirely inside the element.
    void pictureRect_data() {
        QTest::addColumn<QSize>("element");
        QTest::addColumn<QSize>("picture");
        QTest::addColumn<double>("aspect"); // 0: unknown
        QTest::addColumn<QRectF>("box");
        QTest::newRow("wide picture in a square")
            << QSize(400, 400) << QSize(160, 90) << 0.0 << QRectF(0, 87.5, 400, 225);
        QTest::newRow("tall element, 4:3 stream")
            << QSize(300, 600) << QSize(64, 48) << 0.0 << QRectF(0, 187.5, 300, 225);
        QTest::newRow("wide element, 4:3 stream")
            << QSize(800, 300) << QSize(64, 48) << 0.0 << QRectF(200, 0, 400, 300);
        QTest::newRow("stream aspect wins over the picture's")
            << QSize(400, 400) << QSize(100, 100) << 2.0 << QRectF(0, 100, 400, 200);
    }
    void pictureRect() {
        QFETCH(QSize, element);
        QFETCH(QSize, picture);
        QFETCH(double, aspect);
        QFETCH(QRectF, box);
        test::StubCameraSource source;
        if (aspect > 0)
            source.aspect = aspect;
        source.picture = filled(picture, Qt::blue);
        LivePreview preview(&source);
        preview.resize(element);
        QCOMPARE(preview.pictureRect(), box);
    }

    // The element follows the source: a new picture, its disappearance and a
    // new text each repaint it; the grey text shows only without a picture.
    void followsTheSource() {
        test::StubCameraSource source;
        source.emptyText = "Waiting for frames...";
        LivePreview preview(&source);
        preview.resize(200, 100);
        QSignalSpy changes(&preview, &LivePreview::contentChanged);
        auto centre = [&] { return QColor(preview.grab().toImage().pixel(100, 50)); };

        QVERIFY(!preview.hasPicture());
        QCOMPARE(preview.emptyText(), QString("Waiting for frames..."));

        source.showPicture(filled({20, 10}, Qt::green));
        QCOMPARE(changes.count(), 1);
        QVERIFY(preview.hasPicture());
        QCOMPARE(centre(), QColor(Qt::green));

        // The same picture again is no change.
        source.changed();
        QCOMPARE(changes.count(), 1);

        source.showPicture(QImage());
        source.emptyText = "No Wi-Fi preview";
        source.changed();
        QVERIFY(!preview.hasPicture());
        QCOMPARE(preview.emptyText(), QString("No Wi-Fi preview"));
        QCOMPARE(changes.count(), 3);
    }

    // A source that goes away leaves an empty element, not a dangling one.
    void outlivesItsSource() {
        auto source = std::make_unique<test::StubCameraSource>();
        source->picture = filled({20, 10}, Qt::green);
        LivePreview preview(source.get());
        preview.resize(200, 100);
        QVERIFY(preview.hasPicture());
        source.reset();
        QVERIFY(!preview.grab().isNull());
    }
};

QTEST_MAIN(TestLivePreview)
#include "tst_live_preview.moc"
