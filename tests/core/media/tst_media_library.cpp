// ctest-label: unit
#include "core/media/media_library.h"
#include "core/support/tasks.h"
#include "testlib/test_support.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <algorithm>

using namespace ivro;

namespace {

// Makes missing parent folders first, so a test can write into photos or thumbnails without
// preparing them. The file is closed when the helper returns. A failed QVERIFY2 leaves only this
// helper: the row is marked failed, but the calling test runs on.
void writeFile(const QString& path, const QByteArray& bytes = "x") {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    QVERIFY2(file.open(QIODevice::WriteOnly), qPrintable(path));
    file.write(bytes);
}

// Changing the time needs an open file, and ReadWrite opens it without emptying it, which
// WriteOnly alone would do.
void setModified(const QString& path, const QDateTime& time) {
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadWrite));
    QVERIFY(file.setFileTime(time, QFileDevice::FileModificationTime));
}

QStringList namesOf(const std::vector<MediaItem>& items) {
    QStringList names;
    for (const MediaItem& item : items)
        names << item.name();
    return names;
}

// Runs the task to its end and hands back its failure as text instead of letting it stop the test.
// An empty string stands for success, as deleteItem expects.
template <typename T> QString errorOf(QCoro::Task<T> task) {
    auto outcome = test::runTask(captureOutcome(std::move(task)));
    return outcome.error;
}

} // namespace

// Works on real files below _dir: a test lays them out, runs a library task to its end and looks
// at the result or at what is left on disk. init() and cleanup() run around every data row too, so
// no row sees the files of the one before.
class TestMediaLibrary : public QObject {
    Q_OBJECT

    QTemporaryDir _dir;

    MediaCapturePaths paths() const {
        MediaCapturePaths::Providers providers;
        providers.baseFolder = [base = _dir.path()] { return base; };
        return MediaCapturePaths(providers);
    }
    // A new library per call. In runTask(library().list(...)) the temporary lives until the whole
    // expression ends, so it outlasts the task; a task kept in a variable and run in a later
    // statement would have lost its library.
    MediaLibrary library() const { return MediaLibrary(paths()); }
    QString root() const { return paths().rootPath(); }
    QString folder(const char* name) const { return root() + "/" + name; }

private slots:
    void init() { QVERIFY(_dir.isValid()); }
    // One QTemporaryDir serves the whole class, so its folder is emptied by removing it and making
    // it again under the same path. Without the mkpath the next test would start with its base
    // folder gone, and isValid() would not notice, since it only tells whether the folder was
    // first created.
    void cleanup() {
        QDir(_dir.path()).removeRecursively();
        QDir().mkpath(_dir.path());
    }

    // Entries are "name" (a file), "name/" (a folder) or "name>target" (a link).
    void listKeepsPlainFilesOfTheKind_data() {
        QTest::addColumn<bool>("photos");
        QTest::addColumn<QStringList>("entries");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("the three formats in any case, not other pictures or folders")
            << true << QStringList{"a.JPEG", "b.jpg", "c.png",  "d.TIF", "e.tiff",
                                   "f.gif",  "g.bmp", "h.jpg/", "i.png/"}
            << QStringList{"a.JPEG", "b.jpg", "c.png", "d.TIF", "e.tiff"};
        QTest::newRow("videos are mp4 only")
            << false << QStringList{"a.mp4", "B.MP4", "c.mov", "d.jpg", "e.mp4/"}
            << QStringList{"B.MP4", "a.mp4"};
        // Both links end in .jpg and lead to files that exist: the first to its neighbour, the
        // second, read from the photos folder, to outside.jpg in the capture root. Leaving them
        // out therefore cannot be down to the name or a dead target.
        QTest::newRow("links are not followed")
            << true << QStringList{"real.jpg", "alias.jpg>real.jpg", "elsewhere.jpg>../outside.jpg"}
            << QStringList{"real.jpg"};
        // The extension is what follows the last dot, so x.jpg.txt is no photo, and .jpg alone is
        // left out although it ends like one.
        QTest::newRow("hidden files count, a bare dot name has no extension")
            << true << QStringList{".hidden.jpg", ".jpg", "jpg", "x.jpg.txt", "y.jpeg"}
            << QStringList{".hidden.jpg", "y.jpeg"};
        QTest::newRow("spaces and non-ASCII names")
            << true << QStringList{"Probe 1 ü.jpg", "写真.JPG"} << QStringList{"Probe 1 ü.jpg", "写真.JPG"};
    }

    void listKeepsPlainFilesOfTheKind() {
        QFETCH(bool, photos);
        QFETCH(QStringList, entries);
        QFETCH(QStringList, expected);
        const QString dir = folder(photos ? "photos" : "videos");
        QDir().mkpath(dir);
        writeFile(root() + "/outside.jpg");
        for (const QString& entry : entries) {
            if (entry.endsWith('/'))
                QVERIFY(QDir().mkpath(dir + "/" + entry));
            else if (entry.contains('>'))
                QVERIFY(QFile::link(entry.section('>', 1), dir + "/" + entry.section('>', 0, 0)));
            else
                writeFile(dir + "/" + entry);
        }
        const auto items = test::runTask(library().list(photos ? MediaKind::photo : MediaKind::video));
        QStringList names = namesOf(items);
        // Files written this quickly may share a modification time, so both lists are sorted and
        // this test settles only which names appear.
        names.sort();
        expected.sort();
        QCOMPARE(names, expected);
        for (const MediaItem& item : items) {
            QCOMPARE(item.kind, photos ? MediaKind::photo : MediaKind::video);
            QCOMPARE(QFileInfo(item.file).absolutePath(), QFileInfo(dir).absoluteFilePath());
        }
    }

    void listIsNewestFirstWithMillisecondTimes() {
        QDir().mkpath(folder("photos"));
        const QDateTime base(QDate(2025, 3, 7), QTime(9, 15, 2, 250));
        const QStringList names{"b.jpg", "a.jpg", "d.jpg", "c.jpg"};
        const QList<int> offsetsMs{1000, -3000, 1, 20000};
        for (int i = 0; i < names.size(); ++i) {
            writeFile(folder("photos") + "/" + names[i]);
            setModified(folder("photos") + "/" + names[i], base.addMSecs(offsetsMs[i]));
        }
        const auto items = test::runTask(library().list(MediaKind::photo));
        // Offsets from the base are c +20 s, b +1 s, d +1 ms and a −3 s; neither the names nor the
        // order of writing give this sequence.
        QCOMPARE(namesOf(items), QStringList({"c.jpg", "b.jpg", "d.jpg", "a.jpg"}));
        // This is d.jpg, at 09:15:02.251. A time cut to whole seconds would read 09:15:02.000 and
        // fail here.
        QCOMPARE(items[2].modified, base.addMSecs(1));
        QCOMPARE(items[2].modified.timeSpec(), Qt::LocalTime);
    }

    void listCreatesTheFoldersWhenMissing() {
        QVERIFY(!QFileInfo::exists(root()));
        QVERIFY(test::runTask(library().list(MediaKind::photo)).empty());
        QVERIFY(test::runTask(library().list(MediaKind::video)).empty());
        QVERIFY(QFileInfo(folder("photos")).isDir());
        QVERIFY(QFileInfo(folder("videos")).isDir());
        QVERIFY(!QFileInfo::exists(folder("thumbnails")));
    }

    // A folder that cannot be made or read fails the listing instead of passing
    // for an empty one (a file where the folder should be: as root, permissions
    // would not stop us).
    void listFailsForAFolderItCannotRead_data() {
        QTest::addColumn<QString>("blocked");
        QTest::newRow("photos folder is a file") << "photos";
        QTest::newRow("capture root is a file") << "";
    }

    // In the photos row writeFile makes the capture root a real folder and puts a file at photos;
    // in the other row the root itself is the file, so photos cannot be made below it. Either way
    // the error has to contain the path of the file in the way.
    void listFailsForAFolderItCannotRead() {
        QFETCH(QString, blocked);
        const QString path = blocked.isEmpty() ? root() : folder("photos");
        writeFile(path, "not a folder");
        const QString error = errorOf(library().list(MediaKind::photo));
        QVERIFY2(error.contains(QDir::toNativeSeparators(path)), qPrintable(error));
    }

    void listsFiveThousandFiles() {
        QDir().mkpath(folder("photos"));
        const QDateTime base(QDate(2024, 1, 1), QTime(0, 0));
        for (int i = 0; i < 5000; ++i) {
            const QString path = folder("photos") + QString("/p%1.jpg").arg(i, 4, 10, QChar('0'));
            writeFile(path);
            // 7 and 5000 share no factor, so the seconds 0 to 4999 each come up once, out of step
            // with the names: p0714 gets second 4998, p0715 gets 5.
            setModified(path, base.addSecs(i * 7 % 5000));
        }
        const auto items = test::runTask(library().list(MediaKind::photo));
        QCOMPARE(int(items.size()), 5000);
        QVERIFY(std::is_sorted(items.begin(), items.end(), [](const MediaItem& a, const MediaItem& b) {
            return a.modified > b.modified;
        }));
    }

    void thumbnailFile_data() {
        QTest::addColumn<bool>("video");
        QTest::addColumn<QString>("item");
        QTest::addColumn<QStringList>("existing"); // relative to the capture root, written in this order
        QTest::addColumn<QString>("expected");     // relative; empty: none
        QTest::newRow("a photo stands for itself")
            << false << "photos/a.jpg" << QStringList{"photos/a.jpg"} << "photos/a.jpg";
        QTest::newRow("video without a thumbnails folder")
            << true << "videos/a.mp4" << QStringList{"videos/a.mp4"} << "";
        QTest::newRow("video whose thumbnail is missing")
            << true << "videos/a.mp4" << QStringList{"videos/a.mp4", "thumbnails/b.jpg"} << "";
        QTest::newRow("video newer than its thumbnail")
            << true << "videos/a.mp4" << QStringList{"thumbnails/a.jpg", "videos/a.mp4"}
            << "thumbnails/a.jpg";
        // Only the last extension is swapped for .jpg: clip 1.final.mp4 leads to clip 1.final.jpg,
        // not to clip 1.jpg.
        QTest::newRow("name with spaces and a second dot")
            << true << "videos/clip 1.final.mp4"
            << QStringList{"videos/clip 1.final.mp4", "thumbnails/clip 1.final.jpg"}
            << "thumbnails/clip 1.final.jpg";
    }

    void thumbnailFile() {
        QFETCH(bool, video);
        QFETCH(QString, item);
        QFETCH(QStringList, existing);
        QFETCH(QString, expected);
        for (const QString& relative : existing)
            writeFile(root() + "/" + relative);
        // Noted before the lookup, because some rows write a thumbnail and so make the folder
        // themselves.
        const bool hadThumbnails = QFileInfo::exists(folder("thumbnails"));
        const MediaItem media{root() + "/" + item, video ? MediaKind::video : MediaKind::photo, {}};
        const std::optional<QString> found = test::runTask(library().thumbnailFile(media));
        QCOMPARE(found.value_or(QString()), expected.isEmpty() ? QString() : root() + "/" + expected);
        QCOMPARE(QFileInfo::exists(folder("thumbnails")), hadThumbnails); // looking never creates it
    }

    void deleteItem_data() {
        QTest::addColumn<bool>("video");
        QTest::addColumn<QString>("target");
        QTest::addColumn<QStringList>("existing");
        QTest::addColumn<QStringList>("remaining");
        // thumbnails/a.jpg shares the base name of the photo and still has to stay: deleting
        // reaches into thumbnails for videos only.
        QTest::newRow("photo: one file, thumbnails untouched")
            << false << "photos/a.jpg" << QStringList{"photos/a.jpg", "photos/b.jpg", "thumbnails/a.jpg"}
            << QStringList{"photos/b.jpg", "thumbnails/a.jpg"};
        QTest::newRow("video with its thumbnail")
            << true << "videos/a.mp4" << QStringList{"videos/a.mp4", "thumbnails/a.jpg", "thumbnails/b.jpg"}
            << QStringList{"thumbnails/b.jpg"};
        QTest::newRow("video without thumbnail")
            << true << "videos/a.mp4" << QStringList{"videos/a.mp4"} << QStringList{};
        // A missing video is no failure: deletion goes on to the thumbnail and reports no error,
        // so a delete that was cut short can be repeated.
        QTest::newRow("file already gone, thumbnail still goes")
            << true << "videos/a.mp4" << QStringList{"thumbnails/a.jpg"} << QStringList{};
        QTest::newRow("photo already gone")
            << false << "photos/a.jpg" << QStringList{"photos/b.jpg"} << QStringList{"photos/b.jpg"};
    }

    void deleteItem() {
        QFETCH(bool, video);
        QFETCH(QString, target);
        QFETCH(QStringList, existing);
        QFETCH(QStringList, remaining);
        for (const QString& relative : existing)
            writeFile(root() + "/" + relative);
        const MediaItem item{root() + "/" + target, video ? MediaKind::video : MediaKind::photo, {}};
        QCOMPARE(errorOf(library().deleteItem(item)), QString());
        QStringList left;
        // The folders are visited in this order and entryList sorts by name, so a row must list
        // remaining the same way: photos, videos, thumbnails. A folder that does not exist adds
        // nothing.
        for (const char* sub : {"photos", "videos", "thumbnails"}) {
            for (const QString& name : QDir(folder(sub)).entryList(QDir::Files))
                left << QString("%1/%2").arg(sub, name);
        }
        QCOMPARE(left, remaining);
    }

    void deleteFailureIsReported() {
        // A folder where the file should be cannot be removed as a file.
        QDir().mkpath(folder("photos") + "/stuck.jpg/inner");
        const MediaItem item{folder("photos") + "/stuck.jpg", MediaKind::photo, {}};
        const QString error = errorOf(library().deleteItem(item));
        QVERIFY2(error.startsWith("Could not delete "), qPrintable(error));
    }

    void nameIsTheFileNameWithItsExtension() {
        // name() works from the path alone; no such file is written here. The extra parentheses
        // are needed because braces do not shield the commas of the initialiser from the macro.
        QCOMPARE((MediaItem{"/c/Vek/Ivro-View/photos/20250307-091502_2.jpg", MediaKind::photo, {}}.name()),
                 QString("20250307-091502_2.jpg"));
        QCOMPARE((MediaItem{"/c/v/Aufnahme ü 1.mp4", MediaKind::video, {}}.name()),
                 QString("Aufnahme ü 1.mp4"));
    }
};

QTEST_GUILESS_MAIN(TestMediaLibrary)
#include "tst_media_library.moc"
