// ctest-label: unit
#include "core/media_capture_paths.h"
#include "core/support/errors.h"
#include "testlib/jpeg_fixtures.h"
#include "testlib/test_support.h"

#include <QTemporaryDir>
#include <QtTest>

using namespace ivro;

namespace {

// Pins down where captures are stored and how they are named: the root folder, timestamped files,
// counters within one second, and video thumbnails. The paths() helper builds the object under
// test with a temporary base folder and a fake clock, and cleanup() empties that folder after each
// test. Asynchronous calls are run to completion with test::runTask; expected failures go through
// small coroutines that return the error text. Times are built from local dates, so the expected
// names hold in whatever time zone the tests run.
WallTime localTime(int year, int month, int day, int hour, int minute, int second) {
    const QDateTime t(QDate(year, month, day), QTime(hour, minute, second));
    return WallTime(std::chrono::milliseconds(t.toMSecsSinceEpoch()));
}

// The paths object is taken by value, so a temporary passed by the caller lives in the coroutine
// frame until the task ends.
QCoro::Task<QString> directoryError(MediaCapturePaths paths, QString name, bool create) {
    auto outcome = co_await captureOutcome(paths.directory(name, create));
    co_return outcome.error;
}

// Turns a failed thumbnail write into its message, again with copies of the arguments held by the
// coroutine.
QCoro::Task<QString> thumbnailError(MediaCapturePaths paths, QByteArray jpeg, QString video) {
    auto outcome = co_await captureOutcome(paths.writeVideoThumbnail(jpeg, video));
    co_return outcome.error;
}

// A missing file and an empty one both give an empty array, so only a comparison with non-empty
// bytes also proves that the file exists.
QByteArray readAll(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// A failed QVERIFY leaves only this helper; the test is marked as failed but the caller carries
// on. Parent folders are not created, so they must exist already. The file is closed on return,
// which makes the bytes visible to later reads.
void writeFile(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

} // namespace

class TestMediaCapturePaths : public QObject {
    Q_OBJECT
private:
    QTemporaryDir _dir;
    // One clock serves the whole class and cleanup() does not reset it, so a test that depends on
    // the time must set it first.
    FakeClock _clock;

    // Each call gives a new object over the same folder and clock. The defaults match the names
    // that a MediaCapturePaths built without providers uses, as defaultRootIsUnderTheDataHome
    // shows.
    MediaCapturePaths paths(QString company = QStringLiteral("Vek"),
                            QString product = QStringLiteral("Ivro-View")) {
        MediaCapturePaths::Providers providers;
        providers.baseFolder = [base = _dir.path()] { return base; };
        providers.companyName = company;
        providers.productName = product;
        providers.executableBaseName = [] { return QStringLiteral("ivro_view"); };
        // Passed as a pointer, so a later _clock.set() is seen by objects made earlier, and those
        // objects must not outlive the fixture.
        providers.clock = &_clock;
        return MediaCapturePaths(providers);
    }

private slots:
    void init() { QVERIFY(_dir.isValid()); }
    void cleanup() {
        QDir(_dir.path()).removeRecursively();
        // removeRecursively deletes the folder itself too, so it is made again under the same path
        // for the next test.
        QDir().mkpath(_dir.path());
    }

    void timestampOf_data() {
        QTest::addColumn<QDateTime>("time");
        QTest::addColumn<QString>("expected");
        QTest::newRow("example") << QDateTime(QDate(2025, 3, 7), QTime(9, 15, 2)) << "20250307-091502";
        QTest::newRow("small fields are zero-padded")
            << QDateTime(QDate(2025, 3, 7), QTime(9, 5, 2)) << "20250307-090502";
        QTest::newRow("end of the year")
            << QDateTime(QDate(2024, 12, 31), QTime(23, 59, 59)) << "20241231-235959";
        QTest::newRow("midnight") << QDateTime(QDate(2030, 1, 1), QTime(0, 0, 0)) << "20300101-000000";
        // A three-digit year gives seven date digits instead of eight, while month and day keep
        // their two.
        QTest::newRow("year is not padded")
            << QDateTime(QDate(987, 6, 5), QTime(4, 3, 2)) << "9870605-040302";
    }

    void timestampOf() {
        QFETCH(QDateTime, time);
        QFETCH(QString, expected);
        QCOMPARE(MediaCapturePaths::timestampOf(time), expected);
    }

    void timestampReadsTheLocalClock() {
        // 999 milliseconds past the second must still read as 02, so the fraction is cut off and
        // not rounded up.
        _clock.set(localTime(2025, 3, 7, 9, 5, 2) + std::chrono::milliseconds(999));
        QCOMPARE(paths().timestamp(), QStringLiteral("20250307-090502"));
    }

    void cleanFolderName_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("expected");
        QTest::newRow("plain") << "Ivro-View"
                               << "Ivro-View";
        // Nine forbidden characters, each replaced by one underscore, so the length stays the
        // same.
        QTest::newRow("each forbidden character") << "a<b>c:d\"e/f\\g|h?i*j"
                                                  << "a_b_c_d_e_f_g_h_i_j";
        // Dots, spaces and the tab are stripped as one mixed run from the end, while the space
        // inside the name stays.
        QTest::newRow("trailing dots and spaces") << "Vek Inc. . \t"
                                                  << "Vek Inc";
        QTest::newRow("leading space kept") << "  Vek"
                                            << "  Vek";
        // A name can end up empty, so whoever builds a path from it needs a fallback; the
        // rootFolder rows show both.
        QTest::newRow("only dots") << "..."
                                   << "";
        // The underscore put in for the question mark is not among the characters trimmed from the
        // end, so it stays.
        QTest::newRow("forbidden at the end becomes _") << "Vek?"
                                                        << "Vek_";
        QTest::newRow("cut to 255") << QString(300, QLatin1Char('x')) << QString(255, QLatin1Char('x'));
        // Of the 258 characters the last three go: the space and the dot by trimming, the z by the
        // limit of 255.
        QTest::newRow("cut after trimming")
            << QString(255, QLatin1Char('y')) + "z. " << QString(255, QLatin1Char('y'));
    }

    void cleanFolderName() {
        QFETCH(QString, name);
        QFETCH(QString, expected);
        QCOMPARE(MediaCapturePaths::cleanFolderName(name), expected);
    }

    void rootFolder_data() {
        QTest::addColumn<QString>("company");
        QTest::addColumn<QString>("product");
        QTest::addColumn<QString>("relative");
        QTest::newRow("company and product") << "Vek"
                                             << "Ivro-View"
                                             << "Vek/Ivro-View";
        QTest::newRow("names are cleaned") << "Vek: Labs."
                                           << "Ivro|View "
                                           << "Vek_ Labs/Ivro_View";
        // The company cleans to nothing, so its folder level is left out instead of leaving an
        // empty path part.
        QTest::newRow("no company") << " . "
                                    << "Ivro-View"
                                    << "Ivro-View";
        // An empty product is replaced, not dropped: the executable's base name takes its place.
        QTest::newRow("no product: program name") << "Vek"
                                                  << "..."
                                                  << "Vek/ivro_view";
    }

    void rootFolder() {
        QFETCH(QString, company);
        QFETCH(QString, product);
        QFETCH(QString, relative);
        const MediaCapturePaths p = paths(company, product);
        QCOMPARE(p.rootPath(), _dir.path() + "/" + relative);
        // Called without the second argument, directory() also creates the folder, which the isDir
        // check below confirms on disk.
        const QString photos = test::runTask(p.directory(QStringLiteral("photos")));
        QCOMPARE(photos, _dir.path() + "/" + relative + "/photos");
        QVERIFY(QFileInfo(photos).isDir());
    }

    void directoryWithoutCreateMakesNothing() {
        const QString videos = test::runTask(paths().directory(QStringLiteral("videos"), false));
        QCOMPARE(videos, _dir.path() + "/Vek/Ivro-View/videos");
        // Checks the topmost level, so not even a parent folder may be left behind by a mere path
        // lookup.
        QVERIFY(!QFileInfo::exists(_dir.path() + "/Vek"));
    }

    void missingBaseFolderFails() {
        MediaCapturePaths::Providers providers;
        // An empty base folder means that none could be found, and this must fail instead of
        // giving a path relative to nowhere.
        providers.baseFolder = [] { return QString(); };
        const QString error = test::runTask(directoryError(MediaCapturePaths(providers), "photos", true));
        QCOMPARE(error, QStringLiteral("Unable to get application cache directory"));
    }

    void folderThatCannotBeMadeFails() {
        // A regular file named like the company folder blocks the creation of everything below it.
        writeFile(_dir.filePath("Vek"), "a file where the folder should go");
        const QString error = test::runTask(directoryError(paths(), "photos", true));
        QVERIFY2(error.startsWith("Could not create folder"), qPrintable(error));
    }

    // Captures are the user's data: by default they live under the XDG data home
    // (the local application-data folder on Windows), never in a cache folder.
    void defaultRootIsUnderTheDataHome() {
        const QByteArray saved = qgetenv("XDG_DATA_HOME");
        qputenv("XDG_DATA_HOME", _dir.path().toUtf8());
        const QString root = MediaCapturePaths().rootPath();
        // The environment belongs to the whole process, so it is put back before the comparison; a
        // failing QCOMPARE returns at once and would skip the restore.
        qputenv("XDG_DATA_HOME", saved);
        // qgetenv gives an empty array for a variable that was not set, so an empty saved value is
        // turned back into unset.
        if (saved.isEmpty())
            qunsetenv("XDG_DATA_HOME");
        QCOMPARE(root, _dir.path() + "/Vek/Ivro-View");
    }

    // Follows one object through several captures. Names are chosen by what is already in the
    // folder: the plain timestamp first, then _2, _3 and so on.
    void secondCaptureInTheSameSecondGetsACounter() {
        _clock.set(localTime(2025, 3, 7, 9, 15, 2));
        const MediaCapturePaths p = paths();
        const QString folder = _dir.path() + "/Vek/Ivro-View/photos/";
        const QString first = test::runTask(p.newCaptureFile("photos", ".jpg"));
        QCOMPARE(first, folder + "20250307-091502.jpg");
        writeFile(first, "one");
        const QString second = test::runTask(p.newCaptureFile("photos", ".jpg"));
        QCOMPARE(second, folder + "20250307-091502_2.jpg");
        writeFile(second, "two");
        QCOMPARE(test::runTask(p.newCaptureFile("photos", ".jpg")), folder + "20250307-091502_3.jpg");
        // A video of the same second has a folder of its own.
        QCOMPARE(test::runTask(p.newCaptureFile("videos", ".mp4")),
                 _dir.path() + "/Vek/Ivro-View/videos/20250307-091502.mp4");
        // A new second starts again without a counter, although three photos of the previous
        // second are still there.
        _clock.set(localTime(2025, 3, 7, 9, 15, 3));
        QCOMPARE(test::runTask(p.newCaptureFile("photos", ".jpg")), folder + "20250307-091503.jpg");
        // The first photo still holds its own bytes, so none of the later captures wrote over it.
        QCOMPARE(readAll(first), QByteArray("one"));

        // Choosing a name takes it at once, before anything is written into it.
        const QString reserved = test::runTask(p.newCaptureFile("photos", ".jpg"));
        const QString next = test::runTask(p.newCaptureFile("photos", ".jpg"));
        QCOMPARE(reserved, folder + "20250307-091503_2.jpg");
        QCOMPARE(next, folder + "20250307-091503_3.jpg");
        QVERIFY(QFileInfo::exists(reserved));
        // The name is held by an empty file on disk, so a capture that is never written leaves a
        // file of zero bytes.
        QCOMPARE(QFileInfo(next).size(), 0);
    }

    void videoThumbnailName_data() {
        QTest::addColumn<QString>("video");
        QTest::addColumn<QString>("expected");
        QTest::newRow("example") << "/x/videos/20250307-091502.mp4"
                                 << "20250307-091502.jpg";
        // The counter stays in the name, so two videos of the same second get separate thumbnails.
        QTest::newRow("counter suffix") << "/x/videos/20250307-091502_2.mp4"
                                        << "20250307-091502_2.jpg";
        QTest::newRow("only the last extension goes") << "C:/v/clip.final.mp4"
                                                      << "clip.final.jpg";
        QTest::newRow("no extension") << "clip"
                                      << "clip.jpg";
    }

    void videoThumbnailName() {
        QFETCH(QString, video);
        QFETCH(QString, expected);
        QCOMPARE(MediaCapturePaths::videoThumbnailName(video), expected);
    }

    void thumbnailBytes_data() {
        QTest::addColumn<QByteArray>("jpeg");
        QTest::addColumn<QSize>("size"); // invalid: the input comes back as it was
        QTest::newRow("640 wide is kept byte for byte") << test::gradientJpeg(640, 480) << QSize();
        // Only the width decides: this picture is taller than it is wide, but 320 is below the
        // limit of 640.
        QTest::newRow("narrow is kept") << test::gradientJpeg(320, 400) << QSize();
        QTest::newRow("1280×720 gives 640×360") << test::gradientJpeg(1280, 720) << QSize(640, 360);
        // 3 × 640 / 641 is about 2.995 and must round to 3; cutting it off would give 2. The next
        // row does the same with 359.67, which becomes 360.
        QTest::newRow("641×3 rounds the height") << test::gradientJpeg(641, 3) << QSize(640, 3);
        QTest::newRow("1920×1079") << test::gradientJpeg(1920, 1079) << QSize(640, 360);
        QTest::newRow("undecodable is kept") << QByteArray("\xFF\xD8 not really", 12) << QSize();
    }

    void thumbnailBytes() {
        QFETCH(QByteArray, jpeg);
        QFETCH(QSize, size);
        const QByteArray thumb = MediaCapturePaths::jpegBytesForVideoThumbnail(jpeg);
        // An invalid size marks the rows without scaling, and the early return keeps them away
        // from the size and quality checks, which would make no sense for undecodable bytes.
        if (!size.isValid()) {
            QCOMPARE(thumb.constData(), jpeg.constData());
            return;
        }
        QCOMPARE(test::decodeWithQt(thumb).size(), size);
        // Finds the first quantisation table and reads its first entry, five bytes after the
        // marker.
        const qsizetype dqt = thumb.indexOf("\xFF\xDB");
        QCOMPARE(quint8(thumb[dqt + 5]), quint8(6)); // quality 80
    }

    void writeVideoThumbnailReplacesAndReturnsThePath() {
        const MediaCapturePaths p = paths();
        // No video is ever put at this path; it only supplies the base name for the thumbnail.
        const QString video = _dir.path() + "/Vek/Ivro-View/videos/20250307-091502.mp4";
        const QString expected = _dir.path() + "/Vek/Ivro-View/thumbnails/20250307-091502.jpg";
        QCOMPARE(test::runTask(p.writeVideoThumbnail(test::gradientJpeg(1280, 720), video)), expected);
        QCOMPARE(test::decodeWithQt(readAll(expected)).size(), QSize(640, 360));

        // At 320 wide this one needs no scaling, so the stored file must equal the input, which
        // also shows that the larger thumbnail was fully replaced.
        const QByteArray small = test::gradientJpeg(320, 240);
        QCOMPARE(test::runTask(p.writeVideoThumbnail(small, video)), expected);
        QCOMPARE(readAll(expected), small);
        // A frame that cannot be decoded is no error here: its bytes are stored as they came.
        const QByteArray junk("first frame that does not decode");
        test::runTask(p.writeVideoThumbnail(junk, video));
        QCOMPARE(readAll(expected), junk);
        // Three writes leave a single file, so replacing adds no second name and leaves no
        // temporary file behind.
        QCOMPARE(QDir(_dir.path() + "/Vek/Ivro-View/thumbnails").entryList(QDir::Files).size(), 1);
    }

    // A folder with the thumbnail's own name makes the write itself fail, after the thumbnails
    // folder has been found, and the caller must get that error instead of a path.
    void writeVideoThumbnailFailureIsPassedOn() {
        const MediaCapturePaths p = paths();
        // A folder sits where the thumbnail file should go.
        QVERIFY(QDir().mkpath(_dir.path() + "/Vek/Ivro-View/thumbnails/clip.jpg"));
        const QString error = test::runTask(thumbnailError(p, test::gradientJpeg(16, 16), "/v/clip.mp4"));
        QVERIFY2(error.startsWith("Could not write"), qPrintable(error));
    }
};

// Runs under a QCoreApplication, so these tests, JPEG scaling included, need no display. As the
// class sits in a .cpp file, its .moc output is included right after.
QTEST_GUILESS_MAIN(TestMediaCapturePaths)
#include "tst_media_capture_paths.moc"
