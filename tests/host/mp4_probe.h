#pragma once

// Reads back an MP4 the encoder wrote: container facts from libavformat and every
// frame decoded by libavcodec, the first one kept as RGBA for colour checks.

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include <libyuv/convert_argb.h>

#include <QByteArray>
#include <QHash>
#include <QImage>
#include <QProcess>
#include <QString>
#include <QStringList>

#include <cmath>
#include <functional>
#include <memory>
#include <vector>

namespace ivro::test {

struct Mp4Facts {
    QString error; // empty when the file could be read and decoded
    QString container;
    QString codec;
    int profile = -1;
    int width = 0;
    int height = 0;
    AVRational frameRate{0, 1};
    AVRational sampleAspect{0, 1};
    AVFieldOrder fieldOrder = AV_FIELD_UNKNOWN;
    double durationSeconds = 0;
    std::vector<double> frameSeconds; // presentation time of every decoded frame, in order
    QByteArray firstFrameRgba;        // R, G, B, A
    QHash<QString, QString> tags;     // the container's metadata

    int frames() const { return int(frameSeconds.size()); }
    // Colour of the first frame at (x, y).
    QByteArray rgbaAt(int x, int y) const { return firstFrameRgba.mid((qsizetype(y) * width + x) * 4, 4); }
};

// `onLuma`, when given, sees the luma plane of every decoded frame, in order, as
// an 8-bit grey picture.
inline Mp4Facts probeMp4(const QString& path, const std::function<void(const QImage&)>& onLuma = {}) {
    Mp4Facts facts;
    const auto fail = [&](const char* what, int code) {
        char text[AV_ERROR_MAX_STRING_SIZE] = {};
        av_strerror(code, text, sizeof(text));
        facts.error = QString("%1: %2").arg(what, text);
        return facts;
    };

    AVFormatContext* rawFormat = nullptr;
    const QByteArray url = "file:" + path.toUtf8();
    int code = avformat_open_input(&rawFormat, url.constData(), nullptr, nullptr);
    if (code < 0)
        return fail("open", code);
    std::unique_ptr<AVFormatContext, void (*)(AVFormatContext*)> format(
        rawFormat, [](AVFormatContext* f) { avformat_close_input(&f); });
    if ((code = avformat_find_stream_info(format.get(), nullptr)) < 0)
        return fail("stream info", code);
    const int index = av_find_best_stream(format.get(), AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    if (index < 0)
        return fail("no video stream", index);
    AVStream* stream = format->streams[index];
    const AVCodecParameters* parameters = stream->codecpar;

    facts.container = QString::fromLatin1(format->iformat->name);
    for (const AVDictionaryEntry* tag = nullptr;
         (tag = av_dict_get(format->metadata, "", tag, AV_DICT_IGNORE_SUFFIX)) != nullptr;)
        facts.tags.insert(QString::fromUtf8(tag->key), QString::fromUtf8(tag->value));
    facts.codec = QString::fromLatin1(avcodec_get_name(parameters->codec_id));
    facts.profile = parameters->profile;
    facts.width = parameters->width;
    facts.height = parameters->height;
    facts.frameRate = stream->avg_frame_rate;
    facts.sampleAspect = parameters->sample_aspect_ratio;
    facts.fieldOrder = parameters->field_order;
    facts.durationSeconds = format->duration == AV_NOPTS_VALUE ? -1 : double(format->duration) / AV_TIME_BASE;

    const AVCodec* decoder = avcodec_find_decoder(parameters->codec_id);
    std::unique_ptr<AVCodecContext, void (*)(AVCodecContext*)> context(
        avcodec_alloc_context3(decoder), [](AVCodecContext* c) { avcodec_free_context(&c); });
    avcodec_parameters_to_context(context.get(), parameters);
    if ((code = avcodec_open2(context.get(), decoder, nullptr)) < 0)
        return fail("decoder", code);

    std::unique_ptr<AVPacket, void (*)(AVPacket*)> packet(av_packet_alloc(),
                                                          [](AVPacket* p) { av_packet_free(&p); });
    std::unique_ptr<AVFrame, void (*)(AVFrame*)> frame(av_frame_alloc(),
                                                       [](AVFrame* f) { av_frame_free(&f); });
    const auto receiveAll = [&]() -> int {
        for (;;) {
            const int received = avcodec_receive_frame(context.get(), frame.get());
            if (received == AVERROR(EAGAIN) || received == AVERROR_EOF)
                return 0;
            if (received < 0)
                return received;
            facts.frameSeconds.push_back(double(frame->best_effort_timestamp) * av_q2d(stream->time_base));
            if (onLuma && frame->format == AV_PIX_FMT_YUV420P)
                onLuma(QImage(frame->data[0], frame->width, frame->height, frame->linesize[0],
                              QImage::Format_Grayscale8));
            if (facts.firstFrameRgba.isEmpty() && frame->format == AV_PIX_FMT_YUV420P) {
                facts.firstFrameRgba.resize(qsizetype(frame->width) * frame->height * 4);
                libyuv::I420ToABGR(frame->data[0], frame->linesize[0], frame->data[1], frame->linesize[1],
                                   frame->data[2], frame->linesize[2],
                                   reinterpret_cast<uint8_t*>(facts.firstFrameRgba.data()), frame->width * 4,
                                   frame->width, frame->height);
            }
            av_frame_unref(frame.get());
        }
    };
    while (av_read_frame(format.get(), packet.get()) >= 0) {
        if (packet->stream_index == index) {
            if ((code = avcodec_send_packet(context.get(), packet.get())) < 0)
                return fail("decode", code);
            if ((code = receiveAll()) < 0)
                return fail("decode", code);
        }
        av_packet_unref(packet.get());
    }
    avcodec_send_packet(context.get(), nullptr);
    if ((code = receiveAll()) < 0)
        return fail("decode", code);
    return facts;
}

// What the ffmpeg program says when it decodes the whole file: empty and exit code
// 0 for a complete, playable file. Frames keep the file's own time base on the
// way out: recordings are variable-frame-rate, and rounding their times to a
// guessed frame rate would make ffmpeg complain about its own conversion.
struct FfmpegCheck {
    int exitCode = -1;
    QString output;
};

inline FfmpegCheck decodeWithFfmpeg(const QString& path) {
    QProcess ffmpeg;
    ffmpeg.setProcessChannelMode(QProcess::MergedChannels);
    ffmpeg.start("ffmpeg",
                 {"-nostdin", "-v", "error", "-i", path, "-enc_time_base", "-1", "-f", "null", "-"});
    if (!ffmpeg.waitForFinished(60000))
        return {-1, "ffmpeg did not finish"};
    return {ffmpeg.exitStatus() == QProcess::NormalExit ? ffmpeg.exitCode() : -1,
            QString::fromUtf8(ffmpeg.readAll())};
}

// A frame of four quadrants: red top left, green top right, blue bottom left,
// white bottom right. Tells a swapped channel order and an upside-down picture apart.
inline QByteArray quadrantFrame(int width, int height) {
    static const unsigned char colours[4][3] = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {255, 255, 255}};
    QByteArray rgba(qsizetype(width) * height * 4, '\0');
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const unsigned char* colour = colours[(y >= height / 2 ? 2 : 0) + (x >= width / 2 ? 1 : 0)];
            char* pixel = rgba.data() + (qsizetype(y) * width + x) * 4;
            pixel[0] = char(colour[0]);
            pixel[1] = char(colour[1]);
            pixel[2] = char(colour[2]);
            pixel[3] = char(255);
        }
    }
    return rgba;
}

} // namespace ivro::test
