#include "mp4_output_file.h"

#include <QDir>
#include <QFileInfo>

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/mem.h>
}

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <memory>

namespace ivro {

namespace {

constexpr int kIoBufferSize = 64 * 1024;

int errnoCode() {
    return AVERROR(errno ? errno : EIO);
}

// Reads a file through its descriptor, so the file read is the very one written.
struct DescriptorReader {
    int fd;
    std::int64_t position = 0;

    static int read(void* opaque, std::uint8_t* buffer, int size) {
        auto* self = static_cast<DescriptorReader*>(opaque);
        const ssize_t got = ::pread(self->fd, buffer, size_t(size), self->position);
        if (got < 0)
            return errnoCode();
        if (got == 0)
            return AVERROR_EOF;
        self->position += got;
        return int(got);
    }
    static std::int64_t seek(void* opaque, std::int64_t offset, int whence) {
        auto* self = static_cast<DescriptorReader*>(opaque);
        struct stat info {};
        if (whence & AVSEEK_SIZE)
            return ::fstat(self->fd, &info) == 0 ? std::int64_t(info.st_size) : errnoCode();
        switch (whence & ~AVSEEK_FORCE) {
        case SEEK_SET:
            self->position = offset;
            break;
        case SEEK_CUR:
            self->position += offset;
            break;
        case SEEK_END:
            if (::fstat(self->fd, &info) != 0)
                return errnoCode();
            self->position = info.st_size + offset;
            break;
        default:
            return AVERROR(EINVAL);
        }
        return self->position;
    }
};

struct OutputCloser {
    void operator()(AVFormatContext* context) const {
        if (context->pb)
            avio_closep(&context->pb);
        avformat_free_context(context);
    }
};
struct IoCloser {
    void operator()(AVIOContext* io) const {
        av_freep(&io->buffer);
        avio_context_free(&io);
    }
};

// An MP4 demuxer reading a file through its descriptor.
struct DescriptorInput {
    DescriptorReader reader{-1};
    std::unique_ptr<AVIOContext, IoCloser> io;
    AVFormatContext* context = nullptr;

    int open(int fd) {
        reader.fd = fd;
        auto* buffer = static_cast<std::uint8_t*>(av_malloc(kIoBufferSize));
        if (!buffer)
            return AVERROR(ENOMEM);
        io.reset(avio_alloc_context(buffer, kIoBufferSize, 0, &reader, &DescriptorReader::read, nullptr,
                                    &DescriptorReader::seek));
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
    ~DescriptorInput() {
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

// Copies every packet of `input` (`samples` of them) into a new MP4 at `url`
// with its index in front.
int remuxFastStart(AVFormatContext* input, const QByteArray& url, std::int64_t samples) {
    AVFormatContext* rawOutput = nullptr;
    int code = avformat_alloc_output_context2(&rawOutput, nullptr, "mp4", url.constData());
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
    if ((code = avio_open(&output->pb, url.constData(), AVIO_FLAG_WRITE)) < 0)
        return code;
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
    return avio_closep(&output->pb);
}

} // namespace

Mp4OutputFile::~Mp4OutputFile() {
    _closeIo();
    if (_fd >= 0)
        ::close(_fd);
}

int Mp4OutputFile::open(const QString& path) {
    _path = path;
    const QByteArray native = QFile::encodeName(path);
    // The reserved file itself: never removed and made anew, which would free its
    // name for another capture to take meanwhile.
    _fd = ::open(native.constData(), O_RDWR | O_CLOEXEC);
    if (_fd < 0 && errno == ENOENT)
        _fd = ::open(native.constData(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (_fd < 0)
        return errnoCode();
    if (::flock(_fd, LOCK_EX | LOCK_NB) != 0)
        return errno == EWOULDBLOCK ? kInUse : errnoCode();
    if (::ftruncate(_fd, 0) != 0)
        return errnoCode();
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
        type == AVIO_DATA_MARKER_TRAILER)
        self->_completeEnd = self->_written;
    return self->_writeAll(buffer, size);
}

int Mp4OutputFile::_writeAll(const std::uint8_t* data, int size) {
    if (_error < 0)
        return _error;
    int left = size;
    while (left > 0) {
        const ssize_t wrote = ::pwrite(_fd, data, size_t(left), _written);
        if (wrote < 0 && errno == EINTR)
            continue;
        if (wrote <= 0) {
            _error = wrote < 0 ? errnoCode() : AVERROR(ENOSPC);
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
    struct stat info {};
    if (_fd >= 0 && ::fstat(_fd, &info) == 0 && info.st_nlink == 0) {
        // Writing on would fill a file nobody can open again.
        _error = QFileInfo::exists(QFileInfo(_path).absolutePath()) ? kFileRemoved : kFolderRemoved;
    }
    return _error;
}

void Mp4OutputFile::cutToComplete() {
    if (_fd >= 0 && ::ftruncate(_fd, _completeEnd) == 0)
        _written = _completeEnd;
}

void Mp4OutputFile::_closeIo() {
    if (!_io)
        return;
    av_freep(&_io->buffer);
    avio_context_free(&_io);
}

bool Mp4OutputFile::rewriteFastStart() {
    if (_fd < 0 || _error < 0)
        return false;
    const QFileInfo target(_path);
    const QByteArray folder = QFile::encodeName(target.absolutePath());
    // The copy, and the index written at its front, must fit beside the file.
    struct statvfs disk {};
    if (::statvfs(folder.constData(), &disk) != 0)
        return false;
    const std::int64_t room = std::int64_t(disk.f_bavail) * std::int64_t(disk.f_frsize);
    if (room < _written + _written / 16 + 4 * 1024 * 1024)
        return false;

    QByteArray temp = folder + "/." + QFile::encodeName(target.fileName()) + ".XXXXXX";
    const int tempFd = ::mkstemp(temp.data());
    if (tempFd < 0)
        return false;
    const auto discard = [&] {
        ::close(tempFd);
        ::unlink(temp.constData());
        return false;
    };

    // The index's room is reserved up front, so the copy is written once and
    // never shifted to make room for it: the samples are counted first.
    DescriptorInput counting;
    if (counting.open(_fd) < 0)
        return discard();
    std::int64_t samples = 0;
    if (countPackets(counting.context, &samples) < 0)
        return discard();
    DescriptorInput input;
    if (input.open(_fd) < 0 || remuxFastStart(input.context, "file:" + temp, samples) < 0)
        return discard();

    // The copy is on the disk before it takes the name, and looks like the file
    // it replaces to whoever lists the folder.
    struct stat original {};
    if (::fstat(_fd, &original) == 0)
        ::fchmod(tempFd, original.st_mode & 07777);
    if (::fsync(tempFd) != 0 || ::rename(temp.constData(), QFile::encodeName(_path).constData()) != 0)
        return discard();
    ::close(tempFd);
    return true;
}

} // namespace ivro
