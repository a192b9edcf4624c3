#pragma once

#include <QObject>

#include <utility>

namespace ivro {

// The recordings whose files are being written right now, across the process.
// The host's encoder service writes them, so the host holds its shutdown until
// the count is back to zero instead of cutting a save short.
//
// UI thread only.
class VideoSaveTracker final : public QObject {
    Q_OBJECT
public:
    static VideoSaveTracker& instance();

    // Counts one save for as long as it lives. Move-only.
    class Hold {
    public:
        Hold();
        Hold(Hold&& other) noexcept : _held(std::exchange(other._held, false)) {}
        Hold& operator=(Hold&&) = delete;
        Hold(const Hold&) = delete;
        Hold& operator=(const Hold&) = delete;
        ~Hold();

    private:
        bool _held = true;
    };

    int savesInProgress() const { return _count; }

signals:
    // The last save in progress has ended.
    void allSaved();

private:
    VideoSaveTracker() = default;

    int _count = 0;
};

} // namespace ivro
