#pragma once

#include <QFile>
#include <QString>

#include <algorithm>
#include <cstdint>

struct AVIOContext;

namespace ivro {

// The one file a recording is written into: the file the app reserved under its
// name (created new, so no other capture holds that name), opened here without
// ever giving the name up. It is locked against a second writer, written only at
// its end, and what it holds is known: the offset where the last complete piece
// (the header, or a fragment) ends, so a failed write leaves a file that ends
// cleanly there.
//
// Error codes are FFmpeg's (negative AVERROR values); 0 is success. One thread at
// a time.
class Mp4OutputFile {
public:
    // Codes of our own checks, in the channel's 32-bit form (negative as int).
    static constexpr int kFileRemoved = int(0x80070002);   // the file went while it was written
    static constexpr int kFolderRemoved = int(0x80070003); // its folder went
    static constexpr int kInUse = int(0x80070020);         // another writer holds it

    Mp4OutputFile() = default;
    ~Mp4OutputFile(); // closes without touching the contents
    Mp4OutputFile(const Mp4OutputFile&) = delete;
    Mp4OutputFile& operator=(const Mp4OutputFile&) = delete;

    // Opens `path` for writing from its start: the existing file when there is
    // one (its contents are dropped), else a new one, created exclusively.
    int open(const QString& path);
    // An AVIO context writing at the file's end; owned by this object. Fragment
    // starts that the muxer marks move the complete end.
    AVIOContext* io() const { return _io; }
    // Flushes the context; the first failed write's code, if any.
    int flush();
    // The error of a file that can no longer be written: its first failed write,
    // or the file (or its folder) having been removed. 0 while it is sound.
    int check();
    // Cuts what follows the last complete piece.
    void cutToComplete();
    // Written bytes so far.
    std::int64_t size() const { return _written; }
    // Fragments (each with its frames) known to be complete in the file.
    int completeFragments() const { return std::max(0, _pieceStarts - 1); }
    const QString& path() const { return _path; }

    // Rewrites the finished file as a plain MP4 with its index in front (what
    // every player opens at once) when the disk has room for a second copy: into a
    // new file beside it, which then takes the name over in one step, so the
    // name is never free. Without room, or on any failure, the file stays as it
    // is (it plays as it is). True when rewritten.
    bool rewriteFastStart();

    // The context's write function (an AVIODataMarkerType in `type`). Internal.
    static int _writeTyped(void* opaque, std::uint8_t* buffer, int size, int type, std::int64_t time);

private:
    int _writeAll(const std::uint8_t* data, int size);
    void _closeIo();

    QString _path;
    QFile _file;
    AVIOContext* _io = nullptr;
    std::int64_t _written = 0;
    std::int64_t _completeEnd = 0;
    int _pieceStarts = 0; // fragments and the trailer begun
    int _error = 0;
};

} // namespace ivro
