// ctest-label: unit
#include "core/media/photo_format.h"
#include "core/media/photo_series_video.h"
#include "core/platform/host_services.h"
#include "mp4_probe.h"
#include "rgba_h264_encoder_service.h"
#include "testlib/test_support.h"

#include <QDir>
#include <QTemporaryDir>

using namespace ivro;

namespace {

// Photo `n` of a series: each its own colour, with a mark that moves.
QImage seriesPhoto(int n, QSize size) {
    QImage image(size, QImage::Format_RGB32);
    image.fill(QColor::fromHsv((n * 37) % 360, 180, 200));
    for (int y = 0; y < size.height() / 4; ++y)
        for (int x = 0; x < size.width() / 4; ++x)
            image.setPixel((x + n * 3) % size.width(), y, qRgb(10, 10, 10));
    return image;
}

} // namespace

class TestPhotoSeriesVideo : public QObject {
    Q_OBJECT
    QTemporaryDir _dir;

    MediaCapturePaths paths() const {
        MediaCapturePaths::Providers providers;
        providers.baseFolder = [root = _dir.path()] { return root; };
        return MediaCapturePaths(providers);
    }

private slots:
    // Through the host's real encoder: one frame per photo that decodes, in any of
    // the formats Qt reads, at the chosen rate, so the video lasts
    // photos ÷ rate; a file that does not decode is left out and counted; an odd
    // photo size gives the even size below it; the first photo is the thumbnail.
    void oneFramePerPhotoAtTheChosenRate_data() {
        QTest::addColumn<int>("photos");
        QTest::addColumn<int>("fps");
        QTest::addColumn<QStringList>("formats"); // cycled through
        QTest::addColumn<bool>("oneBroken");
        QTest::addColumn<QSize>("photoSize");
        QTest::addColumn<QSize>("videoSize");
        QTest::newRow("12 JPEGs at 6 fps")
            << 12 << 6 << QStringList{"jpg"} << false << QSize(160, 120) << QSize(160, 120);
        QTest::newRow("PNG, TIFF and JPEG at 25 fps")
            << 10 << 25 << QStringList{"png", "tif", "jpg"} << false << QSize(160, 120) << QSize(160, 120);
        QTest::newRow("a broken one, odd size")
            << 8 << 4 << QStringList{"jpg", "png"} << true << QSize(101, 75) << QSize(100, 74);
    }
    void oneFramePerPhotoAtTheChosenRate() {
        QFETCH(int, photos);
        QFETCH(int, fps);
        QFETCH(QStringList, formats);
        QFETCH(bool, oneBroken);
        QFETCH(QSize, photoSize);
        QFETCH(QSize, videoSize);
        QTemporaryDir shots;
        QStringList files;
        for (int i = 0; i < photos; ++i) {
            const QString path = shots.filePath(
                QString("s_%1.%2").arg(i + 1, 4, 10, QChar('0')).arg(formats[i % formats.size()]));
            if (path.endsWith(".tif")) {
                // Qt has no TIFF writer here; the photo path's own encoder is what writes them.
                QFile tiff(path);
                QVERIFY(tiff.open(QIODevice::WriteOnly));
                tiff.write(encodePhoto(seriesPhoto(i, photoSize), {.format = PhotoFormat::tiff}));
            } else {
                QVERIFY(seriesPhoto(i, photoSize).save(path));
            }
            files << path;
        }
        if (oneBroken) {
            QFile broken(files[3]);
            QVERIFY(broken.open(QIODevice::WriteOnly | QIODevice::Truncate));
            broken.write("\xFF\xD8 not a picture");
        }
        BinaryMessenger messenger;
        RgbaH264EncoderService service(&messenger);
        int progress = 0;
        const PhotoSeriesVideo video = test::runTask(makePhotoSeriesVideo(
            RgbaMp4Encoder::platform(&messenger), paths(), files, fps, [&](int done) { progress = done; }));
        const int frames = photos - (oneBroken ? 1 : 0);
        QCOMPARE(video.frames, frames);
        QCOMPARE(video.skipped, oneBroken ? 1 : 0);
        QCOMPARE(progress, photos);
        QVERIFY(video.path.startsWith(_dir.path() + "/"));
        QVERIFY(video.path.contains("/videos/"));

        const test::Mp4Facts facts = test::probeMp4(video.path);
        QVERIFY2(facts.error.isEmpty(), qPrintable(facts.error));
        QCOMPARE(facts.frames(), frames);
        QCOMPARE(QSize(facts.width, facts.height), videoSize);
        QCOMPARE(facts.frameSeconds.back(), double(frames - 1) / fps);
        QVERIFY2(qAbs(facts.durationSeconds - double(frames) / fps) < 0.5 / fps,
                 qPrintable(QString::number(facts.durationSeconds)));
        // The first frame is the first photo, not a black or a scaled-wrong one.
        const QRgb expected = seriesPhoto(0, photoSize).pixel(photoSize.width() - 2, photoSize.height() - 2);
        const QByteArray rgba = facts.rgbaAt(videoSize.width() - 3, videoSize.height() - 3);
        QVERIFY2(qAbs(uchar(rgba[0]) - qRed(expected)) < 24 && qAbs(uchar(rgba[1]) - qGreen(expected)) < 24 &&
                     qAbs(uchar(rgba[2]) - qBlue(expected)) < 24,
                 qPrintable(rgba.toHex()));
        QVERIFY(QFile::exists(paths().rootPath() + "/thumbnails/" +
                              MediaCapturePaths::videoThumbnailName(video.path)));
    }

    // No photo that decodes: the making fails and leaves no video behind.
    void nothingToShowLeavesNoFile() {
        QTemporaryDir shots;
        const QString junk = shots.filePath("a.jpg");
        QFile file(junk);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("junk");
        file.close();
        BinaryMessenger messenger;
        RgbaH264EncoderService service(&messenger);
        const QString videos = paths().rootPath() + "/videos";
        const int before = QDir(videos).entryList(QDir::Files).size();
        const auto outcome = test::runTask(captureOutcome(makePhotoSeriesVideo(
            RgbaMp4Encoder::platform(&messenger), paths(), {junk, shots.filePath("missing.png")}, 10)));
        QCOMPARE(outcome.error, QStringLiteral("No photo of the series could be read"));
        QCOMPARE(QDir(videos).entryList(QDir::Files).size(), before);
    }
};

QTEST_GUILESS_MAIN(TestPhotoSeriesVideo)
#include "tst_photo_series_video.moc"
