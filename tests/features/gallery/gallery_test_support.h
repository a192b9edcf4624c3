#pragma once

#include "core/platform/file_reveal.h"
#include "core/platform/video_player.h"
#include "core/support/tasks.h"
#include "features/gallery/gallery_page.h"
#include "testlib/jpeg_fixtures.h"

#include "features/gallery/delete_confirmation.h"
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QTimer>
#include <QtTest>

#include <algorithm>
#include <chrono>
#include <memory>
#include <vector>

namespace ivro::test {

// A capture root in a temporary folder with photos, videos and thumbnails
// written on demand, each with the modification time asked for.
struct CaptureFolder {
    QString base;

    MediaCapturePaths paths() const {
        MediaCapturePaths::Providers providers;
        providers.baseFolder = [b = base] { return b; };
        return MediaCapturePaths(providers);
    }
    QString root() const { return paths().rootPath(); }
    QString path(const QString& relative) const { return root() + "/" + relative; }

    QString write(const QString& relative, const QByteArray& bytes, QDateTime modified = {}) const {
        const QString file = path(relative);
        QDir().mkpath(QFileInfo(file).absolutePath());
        QFile out(file);
        if (!out.open(QIODevice::WriteOnly) || out.write(bytes) != bytes.size())
            qFatal("could not write %s", qPrintable(file));
        // Written through first: data still buffered at close would touch the time again.
        out.flush();
        if (modified.isValid())
            out.setFileTime(modified, QFileDevice::FileModificationTime);
        return file;
    }
    // A photo filled with one colour.
    QString photo(const QString& name, QColor color, QDateTime modified = {}, QSize size = {320, 180}) const {
        QImage image(size, QImage::Format_RGB32);
        image.fill(color);
        return write("photos/" + name, encodeJpeg(image), modified);
    }
};

// Reveals nothing; remembers what it was asked and can be held or made to fail.
struct FakeFileReveal : FileReveal {
    QStringList revealed;
    QString failure;
    bool hold = false;
    QTimer gate; // fires once released

    FakeFileReveal() { gate.setSingleShot(true); }
    void release() { gate.start(0); }

    QCoro::Task<> reveal(QString path) override {
        revealed << path;
        if (hold)
            co_await awaitSignal(&gate, &QTimer::timeout);
        if (!failure.isEmpty())
            throw IvroError(failure);
    }
};

// A player double: its clock moves only when the test says so. Loads finish at
// once, or when released (holdLoad), or fail with `loadError`.
class FakeVideoPlayer : public VideoPlayer {
public:
    struct Script {
        std::chrono::milliseconds duration{3000};
        double aspect = 16.0 / 9.0;
        QString loadError;
        bool holdLoad = false;
    };

    FakeVideoPlayer(QString file, Script script) : file(std::move(file)), script(std::move(script)) {
        gate.setSingleShot(true);
    }

    QString file;
    Script script;
    bool initialized = false;
    bool playing = false;
    bool completed = false;
    std::chrono::milliseconds at{0};
    QStringList calls;
    QTimer gate;

    void releaseLoad() { gate.start(0); }
    // Playback runs out the way the platform player does: stopped at the end.
    void runToEnd() {
        at = script.duration;
        playing = false;
        completed = true;
        emit changed();
    }
    void advanceTo(std::chrono::milliseconds position) {
        at = position;
        emit changed();
    }

    QCoro::Task<> initialize() override {
        if (script.holdLoad)
            co_await awaitSignal(&gate, &QTimer::timeout);
        if (!script.loadError.isEmpty())
            throw IvroError(script.loadError);
        initialized = true;
        emit changed();
    }
    bool isInitialized() const override { return initialized; }
    bool isPlaying() const override { return playing; }
    bool isCompleted() const override { return completed; }
    std::chrono::milliseconds position() const override { return at; }
    std::chrono::milliseconds duration() const override {
        return initialized ? script.duration : std::chrono::milliseconds(0);
    }
    double aspectRatio() const override { return initialized ? script.aspect : 0.0; }
    QImage currentFrame() const override {
        QImage frame(160, 90, QImage::Format_RGB32);
        frame.fill(Qt::darkGreen);
        return frame;
    }
    void play() override {
        calls << "play";
        playing = true;
        completed = false;
        emit changed();
    }
    void pause() override {
        calls << "pause";
        playing = false;
        emit changed();
    }
    void seekTo(std::chrono::milliseconds position) override {
        calls << QString("seek %1").arg(position.count());
        at = position;
        completed = false;
        emit changed();
    }
};

// Makes fake players and keeps a (weak) list of them in order of creation.
struct FakePlayers {
    FakeVideoPlayer::Script script;
    std::vector<QPointer<VideoPlayer>> made;

    VideoPlayerFactory factory() {
        return [this](const QString& file) {
            auto player = std::make_unique<FakeVideoPlayer>(file, script);
            made.emplace_back(player.get());
            return std::unique_ptr<VideoPlayer>(std::move(player));
        };
    }
    FakeVideoPlayer* last() const {
        return made.empty() ? nullptr : static_cast<FakeVideoPlayer*>(made.back().data());
    }
    int alive() const {
        return int(std::count_if(made.begin(), made.end(),
                                 [](const QPointer<VideoPlayer>& p) { return !p.isNull(); }));
    }
};

// The preview page's delete confirmation on screen (an answered one may linger
// until it is deleted), or none within the usual wait.
inline DeleteConfirmation* openDeleteDialog(QWidget* page) {
    DeleteConfirmation* shown = nullptr;
    const bool open = QTest::qWaitFor([&] {
        for (DeleteConfirmation* box : page->findChildren<DeleteConfirmation*>("deleteDialog")) {
            if (box->isVisible())
                shown = box;
        }
        return shown != nullptr;
    });
    return open ? shown : nullptr;
}

} // namespace ivro::test
