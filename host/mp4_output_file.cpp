#include "mp4_output_file.h"

#include <QFileInfo>
#include <QSaveFile>
#include <QStorageInfo>

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/mem.h>
}

#include <cerrno>
#include <cstdio>

#ifdef Q_OS_WIN
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <io.h>
#include <windows.h>
#else
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <memory>

namespace ivro {

namespace {

constexpr int kIoBufferSize = 64 * 1024;

// The code of a file operation that failed just now. Where Qt works through the
// C library (Unix) its errno says exactly what went wrong (a full disk, a used-up
// quota, a read-only disk); elsewhere Qt's own error kind says what it can.
int failureCode(const QFileDevice& file, int error) {
    if (error)
        return AVERROR(error);
    switch (file.error()) {
    case QFileDevice::ResourceError:
        return AVERROR(ENOSPC);
    case QFileDevice::PermissionsError:
        return AVERROR(EACCES);
    default:
        return AVERROR(EIO);
    }
}

// What the file classes offer no portable form of: an advisory lock that fails
// at once when another writer holds it, whether the open file still has a name,
// and a flush through to the disk.
#ifdef Q_OS_WIN
HANDLE nativeHandle(const QFileDevice& file) {
    return HANDLE(_get_osfhandle(file.handle()));
}
int lockAgainstOtherWriters(const QFileDevice& file) {
    OVERLAPPED whole{};
    if (LockFileEx(nativeHandle(file), LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, MAXDWORD,
                   MAXDWORD, &whole))
        return 0;
    return GetLastError() == ERROR_LOCK_VIOLATION ? Mp4OutputFile::kInUse : AVERROR(EIO);
}
bool nameRemoved(const QFileDevice& file) {
    FILE_STANDARD_INFO info{};
    return GetFileInformationByHandleEx(nativeHandle(file), FileStandardInfo, &info, sizeof info) &&
           (info.DeletePending || info.NumberOfLinks == 0);
}
bool syncToDisk(const QFileDevice& file) {
    return FlushFileBuffers(nativeHandle(file));
}
#else
int lockAgainstOtherWriters(const QFileDevice& file) {
    if (::flock(file.handle(), LOCK_EX | LOCK_NB) == 0)
        return 0;
    return errno == EWOULDBLOCK ? Mp4OutputFile::kInUse : AVERROR(errno ? errno : EIO);
}
bool nameRemoved(const QFileDevice& file) {
    struct stat info {};
    return ::fstat(file.handle(), &info) == 0 && info.st_nlink == 0;
}
bool syncToDisk(const QFileDevice& file) {
    return ::fsync(file.handle()) == 0;
}
#endif

// Seeks an AVIO context's device; FFmpeg's whence, with AVSEEK_SIZE for the size.
std::int64_t seekDevice(QFileDevice& file, std::int64_t from, std::int64_t offset, int whence) {
    if (whence & AVSEEK_SIZE)
        return file.size();
    std::int64_t to = 0;
    switch (whence & ~AVSEEK_FORCE) {
    case SEEK_SET:
        to = offset;
        break;
    case SEEK_CUR:
        to = from + offset;
        break;
    case SEEK_END:
        to = file.size() + offset;
        break;
    default:
        return AVERROR(EINVAL);
    }
    return to;
}

// Reads the file through the open file itself, so the file read is the very one
// written. Its own position, so reading never moves where writing goes on.
struct FileReader {
    QFile* file;
    std::int64_t position = 0;

    static int read(void* opaque, std::uint8_t* buffer, int size) {
        auto* self = static_cast<FileReader*>(opaque);
        errno = 0;
        if (!self->file->seek(self->position))
            return failureCode(*self->file, errno);
        const qint64 got = self->file->read(reinterpret_cast<char*>(buffer), size);
        if (got < 0)
            return failureCode(*self->file, errno);
        if (got == 0)
            return AVERROR_EOF;
        self->position += got;
        return int(got);
    }
    static std::int64_t seek(void* opaque, std::int64_t offset, int whence) {
        auto* self = static_cast<FileReader*>(opaque);
        const std::int64_t to = seekDevice(*self->file, self->position, offset, whence);
        if (to >= 0 && !(whence & AVSEEK_SIZE))
            self->position = to;
        return to;
    }
};

// Writes the fast-start copy; the muxer seeks back to fill in the index.
struct SaveFileWriter {
    QSaveFile* file;

    static int write(void* opaque, const std::uint8_t* buffer, int size) {
        auto* self = static_cast<SaveFileWriter*>(opaque);
        errno = 0;
        const qint64 wrote = self->file->write(reinterpret_cast<const char*>(buffer), size);
        return wrote == size ? size : failureCode(*self->file, errno);
    }
    static std::int64_t seek(void* opaque, std::int64_t offset, int whence) {
        auto* self = static_cast<SaveFileWriter*>(opaque);
        const std::int64_t to = seekDevice(*self->file, self->file->pos(), offset, whence);
        if (to < 0 || (whence & AVSEEK_SIZE))
            return to;
        errno = 0;
        return self->file->seek(to) ? to : failureCode(*self->file, errno);
    }
};

// The output's AVIO context is the caller's.
struct OutputCloser {
    void operator()(AVFormatContext* context) const {
        context->pb = nullptr;
        avformat_free_context(context);
    }
};
struct IoCloser {
    void operator()(AVIOContext* io) const {
        av_freep(&io->buffer);
        avio_context_free(&io);
    }
};

// An MP4 demuxer reading the open file.
struct FileInput {
    FileReader reader{nullptr};
    std::unique_ptr<AVIOContext, IoCloser> io;
    AVFormatContext* context = nullptr;

    int open(QFile* file) {
        reader.file = file;
        auto* buffer = static_cast<std::uint8_t*>(av_malloc(kIoBufferSize));
        if (!buffer)
            return AVERROR(ENOMEM);
        io.reset(avio_alloc_context(buffer, kIoBufferSize, 0, &reader, &FileReader::read, nullptr,
                                    &FileReader::seek));
        if (!io) {
            av_free(buffer);
            return AVERROR(ENOMEM);
        }
        context = avformat_alloc_context();
        if (!context)
            return AVERROR(ENOMEM);
        context->pb = io.get();
        context->flags |= AVFMT_FLAG_CUSTOM_IO;
        // Freed on failure.
        if (const int code = avformat_open_input(&context, nullptr, av_find_input_format("mp4"), nullptr);
            code < 0)
            return code;
        return avformat_find_stream_info(context, nullptr);
    }
    ~FileInput() {
        if (context)
            avformat_close_input(&context);
    }
};

int countPackets(AVFormatContext* input, std::int64_t* count) {
    std::unique_ptr<AVPacket, void (*)(AVPacket*)> packet(av_packet_alloc(),
                                                          [](AVPacket* p) { av_packet_free(&p); });
    if (!packet)
        return AVERROR(ENOMEM);
    int code;
    while ((code = av_read_frame(input, packet.get())) >= 0) {
        ++*count;
        av_packet_unref(packet.get());
    }
    return code == AVERROR_EOF ? 0 : code;
}

// Copies every packet of `input` (`samples` of them) into a new MP4 written
// through `to`, with its index in front.
int remuxFastStart(AVFormatContext* input, AVIOContext* to, std::int64_t samples) {
    AVFormatContext* rawOutput = nullptr;
    int code = avformat_alloc_output_context2(&rawOutput, nullptr, "mp4", nullptr);
    if (code < 0)
        return code;
    std::unique_ptr<AVFormatContext, OutputCloser> output(rawOutput);
    if (input->nb_streams != 1)
        return AVERROR_INVALIDDATA;
    for (unsigned i = 0; i < input->nb_streams; ++i) {
        AVStream* stream = avformat_new_stream(output.get(), nullptr);
        if (!stream)
            return AVERROR(ENOMEM);
        if ((code = avcodec_parameters_copy(stream->codecpar, input->streams[i]->codecpar)) < 0)
            return code;
        stream->codecpar->codec_tag = 0;
        stream->time_base = input->streams[i]->time_base;
        stream->avg_frame_rate = input->streams[i]->avg_frame_rate;
        stream->sample_aspect_ratio = input->streams[i]->sample_aspect_ratio;
    }
    // What the file says about itself goes along; the brands and the muxer's
    // own tag are the new file's.
    for (const char* key : {"creation_time", "comment"})
        if (const AVDictionaryEntry* entry = av_dict_get(input->metadata, key, nullptr, 0))
            av_dict_set(&output->metadata, key, entry->value, 0);
    output->pb = to;
    output->flags |= AVFMT_FLAG_CUSTOM_IO;
    AVDictionary* options = nullptr;
    // Per sample the index holds its size, time, composition offset and chunk
    // (well under 40 bytes); what is left over becomes a free box.
    av_dict_set_int(&options, "moov_size", samples * 40 + 16384, 0);
    code = avformat_write_header(output.get(), &options);
    av_dict_free(&options);
    if (code < 0)
        return code;
    using PacketPtr = std::unique_ptr<AVPacket, void (*)(AVPacket*)>;
    const auto makePacket = [] {
        return PacketPtr(av_packet_alloc(), [](AVPacket* p) { av_packet_free(&p); });
    };
    PacketPtr packet = makePacket();
    PacketPtr held = makePacket();
    if (!packet || !held)
        return AVERROR(ENOMEM);
    // The fragments' frames come without their lengths: a frame lasts until the
    // next one is decoded, the last one until the end of the track.
    std::int64_t firstDts = AV_NOPTS_VALUE;
    const auto writeHeld = [&](std::int64_t nextDts) {
        if (held->size <= 0)
            return 0;
        AVStream* from = input->streams[held->stream_index];
        AVStream* to = output->streams[held->stream_index];
        if (nextDts != AV_NOPTS_VALUE)
            held->duration = nextDts - held->dts;
        else if (from->duration != AV_NOPTS_VALUE && firstDts != AV_NOPTS_VALUE)
            held->duration = std::max<std::int64_t>(1, from->duration - (held->dts - firstDts));
        // The fragments start where the first frame is decoded; the plain file
        // shows its first frame at 0 again (an edit list covers the delay).
        if (from->start_time != AV_NOPTS_VALUE) {
            held->pts -= from->start_time;
            held->dts -= from->start_time;
        }
        av_packet_rescale_ts(held.get(), from->time_base, to->time_base);
        held->pos = -1;
        const int written = av_interleaved_write_frame(output.get(), held.get());
        av_packet_unref(held.get());
        return written;
    };
    // One video stream, so decoding order is file order.
    while ((code = av_read_frame(input, packet.get())) >= 0) {
        if (packet->dts == AV_NOPTS_VALUE || packet->pts == AV_NOPTS_VALUE) {
            av_packet_unref(packet.get());
            return AVERROR_INVALIDDATA;
        }
        if (firstDts == AV_NOPTS_VALUE)
            firstDts = packet->dts;
        if ((code = writeHeld(packet->dts)) < 0)
            return code;
        av_packet_move_ref(held.get(), packet.get());
    }
    if (code != AVERROR_EOF)
        return code;
    if ((code = writeHeld(AV_NOPTS_VALUE)) < 0)
        return code;
    if ((code = av_write_trailer(output.get())) < 0)
        return code;
    avio_flush(to);
    return to->error;
}

} // namespace

Mp4OutputFile::~Mp4OutputFile() {
    _closeIo();
}

int Mp4OutputFile::open(const QString& path) {
    _path = path;
    // The reserved file itself: never removed and made anew, which would free its
    // name for another capture to take meanwhile. Unbuffered, so a write that
    // fails (a full disk) fails at once and nothing is held back.
    _file.setFileName(path);
    constexpr QIODevice::OpenMode mode = QIODevice::ReadWrite | QIODevice::Unbuffered;
    errno = 0;
    if (!_file.open(mode | QIODevice::ExistingOnly)) {
        const int error = errno;
        if (error != ENOENT && (error != 0 || QFileInfo::exists(path)))
            return failureCode(_file, error);
        errno = 0;
        if (!_file.open(mode | QIODevice::NewOnly, QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                       QFileDevice::ReadGroup | QFileDevice::ReadOther))
            return failureCode(_file, errno);
    }
    if (const int locked = lockAgainstOtherWriters(_file); locked != 0)
        return locked;
    errno = 0;
    if (!_file.resize(0))
        return failureCode(_file, errno);
    auto* buffer = static_cast<std::uint8_t*>(av_malloc(kIoBufferSize));
    if (!buffer)
        return AVERROR(ENOMEM);
    _io = avio_alloc_context(buffer, kIoBufferSize, 1, this, nullptr, nullptr, nullptr);
    if (!_io) {
        av_free(buffer);
        return AVERROR(ENOMEM);
    }
    // Written strictly in order: nothing already in the file is ever rewritten, so
    // whatever stops the writing leaves complete fragments behind.
    _io->seekable = 0;
    _io->write_data_type = [](void* opaque, std::uint8_t* data, int size, AVIODataMarkerType type,
                              std::int64_t time) { return _writeTyped(opaque, data, size, int(type), time); };
    return 0;
}

int Mp4OutputFile::_writeTyped(void* opaque, std::uint8_t* buffer, int size, int type, std::int64_t) {
    auto* self = static_cast<Mp4OutputFile*>(opaque);
    // A fragment begins here: everything before it is complete.
    if (type == AVIO_DATA_MARKER_SYNC_POINT || type == AVIO_DATA_MARKER_BOUNDARY_POINT ||
        type == AVIO_DATA_MARKER_TRAILER) {
        self->_completeEnd = self->_written;
        ++self->_pieceStarts;
    }
    return self->_writeAll(buffer, size);
}

int Mp4OutputFile::_writeAll(const std::uint8_t* data, int size) {
    if (_error < 0)
        return _error;
    errno = 0;
    if (_file.pos() != _written && !_file.seek(_written)) {
        _error = failureCode(_file, errno);
        return _error;
    }
    int left = size;
    while (left > 0) {
        errno = 0;
        const qint64 wrote = _file.write(reinterpret_cast<const char*>(data), left);
        if (wrote <= 0) {
            _error = wrote < 0 ? failureCode(_file, errno) : AVERROR(ENOSPC);
            return _error;
        }
        data += wrote;
        left -= int(wrote);
        _written += wrote;
    }
    return size;
}

int Mp4OutputFile::flush() {
    if (_io)
        avio_flush(_io);
    return _error;
}

int Mp4OutputFile::check() {
    if (_error < 0)
        return _error;
    if (_file.isOpen() && nameRemoved(_file)) {
        // Writing on would fill a file nobody can open again.
        _error = QFileInfo::exists(QFileInfo(_path).absolutePath()) ? kFileRemoved : kFolderRemoved;
    }
    return _error;
}

void Mp4OutputFile::cutToComplete() {
    if (_file.isOpen() && _file.resize(_completeEnd))
        _written = _completeEnd;
}

void Mp4OutputFile::_closeIo() {
    if (!_io)
        return;
    av_freep(&_io->buffer);
    avio_context_free(&_io);
}

bool Mp4OutputFile::rewriteFastStart() {
    if (!_file.isOpen() || _error < 0)
        return false;
    // The copy, and the index written at its front, must fit beside the file.
    const QStorageInfo disk(QFileInfo(_path).absolutePath());
    if (!disk.isValid())
        return false;
    const std::int64_t room = disk.bytesAvailable();
    if (room < _written + _written / 16 + 4 * 1024 * 1024)
        return false;

    // A new file beside this one that takes the name over in one step once it is
    // complete and on the disk, with this one's permissions; dropped on failure.
    QSaveFile copy(_path);
    if (!copy.open(QIODevice::WriteOnly))
        return false;
    SaveFileWriter writer{&copy};
    auto* buffer = static_cast<std::uint8_t*>(av_malloc(kIoBufferSize));
    if (!buffer)
        return false;
    std::unique_ptr<AVIOContext, IoCloser> out(avio_alloc_context(
        buffer, kIoBufferSize, 1, &writer, nullptr,
        [](void* opaque, auto* data, int size) { return SaveFileWriter::write(opaque, data, size); },
        &SaveFileWriter::seek));
    if (!out) {
        av_free(buffer);
        return false;
    }

    // The index's room is reserved up front, so the copy is written once and
    // never shifted to make room for it: the samples are counted first.
    FileInput counting;
    if (counting.open(&_file) < 0)
        return false;
    std::int64_t samples = 0;
    if (countPackets(counting.context, &samples) < 0)
        return false;
    FileInput input;
    if (input.open(&_file) < 0 || remuxFastStart(input.context, out.get(), samples) < 0)
        return false;
    return copy.flush() && syncToDisk(copy) && copy.commit();
}

} // namespace ivro
