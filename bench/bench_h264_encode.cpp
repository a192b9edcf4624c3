// H.264 MP4 encoding through the host's encoder service, against the ffmpeg
// program encoding the same raw frames with the same settings, in the same run.
// Also times the RGBA -> I420 conversion (libyuv, as the service does it) against
// FFmpeg's generic scaler. Usage: bench_h264_encode [frames] (default 70).
// See bench/README.md for what the figures mean.

#include "core/media/rgba_mp4_encoder.h"
#include "core/platform/binary_messenger.h"
#include "core/support/errors.h"
#include "core/support/spawn.h"
#include "h264_mp4_writer.h"
#include "rgba_h264_encoder_service.h"

extern "C" {
#include <libavutil/pixfmt.h>
#include <libswscale/swscale.h>
}

#include <libyuv/convert.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <dlfcn.h>

#include <algorithm>
#include <cstdio>
#include <vector>

using namespace ivro;

namespace {

// Sends the same made-up frames through the encoder service and through a separate ffmpeg process,
// then times the colour conversion alone with libyuv and swscale. For each size, main keeps the
// frames in memory for the service and writes their bytes to a raw file for ffmpeg. The two
// encoders take turns, so a change in machine load tends to touch both, and medians go into the
// table. A failed encode ends the program with status 1, whereas a missing swscale library only
// leaves that comparison out.
constexpr int kFps = 14;
constexpr int kBitRate = 2500000;
constexpr int kRepeats = 3;

// Frames with motion and texture, so the encoder does real work: diagonal bands
// drifting across a fixed noise pattern.
std::vector<QByteArray> makeFrames(int width, int height, int count) {
    std::vector<QByteArray> frames;
    std::vector<unsigned char> noise(size_t(width) * height);
    // The fixed seed gives the same noise on every run, so results can be compared between runs.
    unsigned state = 12345;
    for (auto& n : noise) {
        state = state * 1103515245u + 12345u;
        // The low bits of such a generator repeat quickly, so higher ones are used. The mask keeps
        // the noise within 0..63.
        n = (state >> 16) & 0x3F;
    }
    for (int f = 0; f < count; ++f) {
        // Widening to qsizetype before multiplying avoids int overflow. All frames stay in memory
        // at once: at 1920x1080 one takes 8,294,400 bytes, so 70 need about 580 MB.
        QByteArray rgba(qsizetype(width) * height * 4, '\0');
        auto* p = reinterpret_cast<unsigned char*>(rgba.data());
        for (int y = 0; y < height; ++y) {
            for (int x = 0; x < width; ++x, p += 4) {
                const unsigned char n = noise[size_t(y) * width + x];
                // Bands are 40 pixels wide along x + y, repeat after eight and shift by 6 per
                // frame. At x 100, y 60, frame 10 the sum is 220, which is band 5.
                const int band = ((x + y + f * 6) / 40) & 7;
                // The largest value is 7 * 24 + 63 = 231, so red fits its byte without wrapping.
                p[0] = static_cast<unsigned char>(band * 24 + n);
                p[1] = static_cast<unsigned char>(((x + f * 3) * 255 / width) / 2 + n);
                p[2] = static_cast<unsigned char>((y * 255 / height) / 2 + n);
                p[3] = 255;
            }
        }
        frames.push_back(std::move(rgba));
    }
    return frames;
}

// Sorts its own copy and takes the middle, so three runs give the second smallest. An even count
// gives the upper of the two middle values, and the list must not be empty.
double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// The app's path: every frame through the channel to the service's thread, each
// call awaited before the next, as the recorder does.
double encodeThroughService(const std::vector<QByteArray>& frames, int width, int height,
                            const QString& path) {
    BinaryMessenger messenger;
    RgbaH264EncoderService service(&messenger);
    const auto encoder = RgbaMp4Encoder::platform(&messenger);
    bool done = false;
    QString error;
    QElapsedTimer timer;
    // Starts after the service and encoder objects exist, so the time covers setup, the frames and
    // finish.
    timer.start();
    spawn(
        [&]() -> QCoro::Task<> {
            try {
                co_await encoder->setup(width, height, kFps, kBitRate, path);
                for (const QByteArray& frame : frames)
                    co_await encoder->appendVideoFrame(frame);
                co_await encoder->finish();
            } catch (...) {
                // Turning the exception into text here lets done be set on failure too; otherwise
                // the loop below would wait forever.
                error = currentExceptionText();
            }
            done = true;
        }(),
        "bench encode");
    while (!done)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    const double seconds = timer.nsecsElapsed() / 1e9;
    if (!error.isEmpty()) {
        std::fprintf(stderr, "service failed: %s\n", qPrintable(error));
        std::exit(1);
    }
    return seconds;
}

double encodeWithFfmpeg(const QString& rawPath, int width, int height, const QString& path) {
    QProcess ffmpeg;
    // Lets ffmpeg's error messages appear on this program's own error stream.
    ffmpeg.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // Raw video has no header, so the pixel format, size and rate must come before -i. The -y lets
    // each repeat overwrite the last output. The rate 2500k is written out by hand and has to
    // follow kBitRate if that changes.
    const QStringList arguments{
        "-nostdin", "-v", "error", "-y", "-f", "rawvideo", "-pix_fmt", "rgba", "-s",
        QString("%1x%2").arg(width).arg(height), "-framerate", QString::number(kFps), "-i", rawPath, "-c:v",
        "libx264", "-preset", "veryfast", "-profile:v", "main", "-b:v", "2500k",
        // Without it ffmpeg keeps RGBA's full chroma (4:4:4), which Main cannot carry.
        "-pix_fmt", "yuv420p", path};
    QElapsedTimer timer;
    // Process start and reading the raw file are part of ffmpeg's time.
    timer.start();
    ffmpeg.start("ffmpeg", arguments);
    // The -1 removes the time limit. The wait also fails when the program could not be started,
    // which covers a machine without ffmpeg.
    if (!ffmpeg.waitForFinished(-1) || ffmpeg.exitCode() != 0) {
        std::fprintf(stderr, "ffmpeg failed\n");
        std::exit(1);
    }
    return timer.nsecsElapsed() / 1e9;
}

// FFmpeg's generic scaler, loaded at run time: the program itself does not link it.
struct Swscale {
    // The pointer types are taken from the header's declarations, so calls are checked against the
    // signatures this program was compiled with.
    decltype(&sws_getContext) getContext = nullptr;
    decltype(&sws_scale) scale = nullptr;
    decltype(&sws_freeContext) freeContext = nullptr;

    bool load() {
        void* library = dlopen("libswscale.so.6", RTLD_NOW);
        if (!library)
            return false;
        getContext = reinterpret_cast<decltype(getContext)>(dlsym(library, "sws_getContext"));
        scale = reinterpret_cast<decltype(scale)>(dlsym(library, "sws_scale"));
        freeContext = reinterpret_cast<decltype(freeContext)>(dlsym(library, "sws_freeContext"));
        // Usable only if all three functions were found.
        return getContext && scale && freeContext;
    }
};

// Milliseconds per frame. A swscale value of -1 means it was not measured, and main prints a ratio
// of 0 for it.
struct ConversionTimes {
    double libyuvMs = 0;
    double swscaleMs = -1;
};

ConversionTimes timeConversion(const std::vector<QByteArray>& frames, int width, int height) {
    // I420 halves the chroma planes, rounding up so that an odd last column or row keeps its
    // sample: 1280 gives 640, 1281 gives 641.
    const int chromaWidth = (width + 1) / 2;
    const int chromaHeight = (height + 1) / 2;
    std::vector<uint8_t> y(size_t(width) * height), u(size_t(chromaWidth) * chromaHeight),
        v(size_t(chromaWidth) * chromaHeight);
    uint8_t* planes[3] = {y.data(), u.data(), v.data()};
    int strides[3] = {width, chromaWidth, chromaWidth};
    ConversionTimes times;

    std::vector<double> runs;
    for (int r = 0; r < kRepeats; ++r) {
        QElapsedTimer timer;
        timer.start();
        // libyuv names formats by their little-endian word, so its ABGR is R, G, B, A in memory,
        // the order makeFrames writes.
        for (const QByteArray& frame : frames)
            libyuv::ABGRToI420(reinterpret_cast<const uint8_t*>(frame.constData()), width * 4, planes[0],
                               strides[0], planes[1], strides[1], planes[2], strides[2], width, height);
        runs.push_back(timer.nsecsElapsed() / 1e6 / frames.size());
    }
    times.libyuvMs = median(runs);

    Swscale sws;
    if (!sws.load())
        return times;
    // Bicubic is what the ffmpeg program uses for the conversion it inserts.
    SwsContext* context = sws.getContext(width, height, AV_PIX_FMT_RGBA, width, height, AV_PIX_FMT_YUV420P,
                                         SWS_BICUBIC, nullptr, nullptr, nullptr);
    runs.clear();
    for (int r = 0; r < kRepeats; ++r) {
        QElapsedTimer timer;
        timer.start();
        for (const QByteArray& frame : frames) {
            // RGBA is packed into a single plane, hence one pointer and one stride here against
            // three for the output.
            const uint8_t* source[1] = {reinterpret_cast<const uint8_t*>(frame.constData())};
            const int sourceStride[1] = {width * 4};
            sws.scale(context, source, sourceStride, 0, height, planes, strides);
        }
        runs.push_back(timer.nsecsElapsed() / 1e6 / frames.size());
    }
    sws.freeContext(context);
    times.swscaleMs = median(runs);
    return times;
}

// Opens a writer with the settings of the benchmark merely to ask which encoder it got. On failure
// the error number takes the name's place in the table.
QString encoderInUse(int width, int height, const QString& path) {
    int error = 0;
    const auto writer = H264Mp4Writer::open({width, height, kFps, kBitRate, path}, &error);
    return writer ? writer->encoderName() : QString("none (error %1)").arg(error);
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    // Text that is not a number reads as 0 and is raised to 1, as are negative counts, so there is
    // at least one frame to divide by.
    const int frameCount = argc > 1 ? std::max(1, atoi(argv[1])) : 70;
    QTemporaryDir dir;
    if (!dir.isValid())
        return 1;

    std::printf(
        "H.264 MP4 encoding, %d frames per run, median of %d runs (ffmpeg: the same frames from a raw "
        "file, libx264 veryfast, Main, 2500k)\n\n",
        frameCount, kRepeats);
    std::printf("%-10s %-9s %12s %12s %8s | %13s %13s %8s\n", "size", "encoder", "service fps", "ffmpeg fps",
                "ratio", "libyuv ms/fr", "swscale ms/fr", "ratio");

    const struct { int width, height; } sizes[] = {{1280, 720}, {1920, 1080}};
    for (const auto& size : sizes) {
        const std::vector<QByteArray> frames = makeFrames(size.width, size.height, frameCount);
        const QString raw = dir.filePath("frames.rgba");
        QFile rawFile(raw);
        if (!rawFile.open(QIODevice::WriteOnly))
            return 1;
        for (const QByteArray& frame : frames)
            rawFile.write(frame);
        // Closing writes out what is still buffered, so ffmpeg finds the complete file.
        rawFile.close();

        const QString encoder = encoderInUse(size.width, size.height, dir.filePath("probe.mp4"));
        std::vector<double> ours, peer;
        for (int r = 0; r < kRepeats; ++r) {
            ours.push_back(
                encodeThroughService(frames, size.width, size.height, dir.filePath("service.mp4")));
            peer.push_back(encodeWithFfmpeg(raw, size.width, size.height, dir.filePath("ffmpeg.mp4")));
        }
        // Frames over median seconds: 70 frames in 0.5 s make 140 fps.
        const double oursFps = frameCount / median(ours);
        const double peerFps = frameCount / median(peer);
        const ConversionTimes conversion = timeConversion(frames, size.width, size.height);
        std::printf("%4dx%-5d %-9s %12.1f %12.1f %8.2f | %13.2f %13.2f %8.2f\n", size.width, size.height,
                    qPrintable(encoder), oursFps, peerFps, oursFps / peerFps, conversion.libyuvMs,
                    conversion.swscaleMs,
                    conversion.swscaleMs > 0 ? conversion.swscaleMs / conversion.libyuvMs : 0.0);
        // Frees the disk space before the next size writes its own, larger file under the same
        // name.
        QFile::remove(raw);
    }
    std::printf(
        "\nfps ratio > 1: the service encodes faster than the ffmpeg program; conversion ratio: how many "
        "times longer swscale takes than libyuv.\n");
    return 0;
}
