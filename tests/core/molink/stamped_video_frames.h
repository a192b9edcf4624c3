#pragma once

// Reads back which of the simulator's frames a recorded video holds.

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include "frame_stamp.h"

#include <QImage>
#include <QList>
#include <QString>

namespace ivro::test {

// The frame number the simulator stamped on every picture of a video, in order;
// -1 where a stamp does not read. Empty when the file does not open.
inline QList<qint64> videoFrameNumbers(const QString& path) {
    QList<qint64> numbers;
    AVFormatContext* format = nullptr;
    if (avformat_open_input(&format, ("file:" + path.toUtf8()).constData(), nullptr, nullptr) < 0)
        return numbers;
    avformat_find_stream_info(format, nullptr);
    const int index = av_find_best_stream(format, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    const AVCodec* decoder =
        index >= 0 ? avcodec_find_decoder(format->streams[index]->codecpar->codec_id) : nullptr;
    AVCodecContext* context = decoder ? avcodec_alloc_context3(decoder) : nullptr;
    if (!context || avcodec_parameters_to_context(context, format->streams[index]->codecpar) < 0 ||
        avcodec_open2(context, decoder, nullptr) < 0) {
        avcodec_free_context(&context);
        avformat_close_input(&format);
        return numbers;
    }
    AVPacket* packet = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    const auto receive = [&] {
        while (avcodec_receive_frame(context, frame) == 0) {
            // The luma plane is the grey picture the stamp is read from.
            const QImage grey(frame->data[0], frame->width, frame->height, frame->linesize[0],
                              QImage::Format_Grayscale8);
            const auto number = devsim::FrameStamp::read(grey);
            numbers << (number ? qint64(*number) : -1);
            av_frame_unref(frame);
        }
    };
    while (av_read_frame(format, packet) >= 0) {
        if (packet->stream_index == index && avcodec_send_packet(context, packet) == 0)
            receive();
        av_packet_unref(packet);
    }
    avcodec_send_packet(context, nullptr);
    receive();
    av_frame_free(&frame);
    av_packet_free(&packet);
    avcodec_free_context(&context);
    avformat_close_input(&format);
    return numbers;
}

} // namespace ivro::test
