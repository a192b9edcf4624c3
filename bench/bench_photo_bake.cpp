// Photo bake of a 1920x1080 JPEG (cover + mirror + quarter turn + 2x zoom) against
// ImageMagick doing the same operations on the same file, and against a bare
// TurboJPEG decode + encode of the whole picture, in this process. See README.md.

#include "camera_like_frames.h"

#include "core/media/live_view_photo_bake.h"

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QProcess>
#include <QTemporaryDir>

#include <turbojpeg.h>

#include <cstdio>
#include <tuple>

using namespace ivro;
using namespace ivro::bench;

namespace {

// Each round measures the contenders one after another, so a ratio taken within a round compares
// figures from about the same machine load. With seven rounds the median is the fourth value in
// order, and up to three disturbed rounds on one side do not move it past the undisturbed ones.
constexpr int kRounds = 7;

// The reference cost: the JPEG work alone, with no transform in between. The handles and the pixel
// buffer live as long as the object, so repeated runs do not pay for setting them up. The
// destructor destroys both handles, so share one object by reference, as the lambda in main does.
class BareDecodeEncode {
public:
    BareDecodeEncode() : _decoder(tjInitDecompress()), _encoder(tjInitCompress()) {}
    ~BareDecodeEncode() {
        tjDestroy(_decoder);
        tjDestroy(_encoder);
    }

    // Expands the whole picture to RGBA and compresses it again, returning the compressed size in
    // bytes. The header has to be read first, because the buffer size and both later calls depend
    // on its width and height.
    qsizetype run(const QByteArray& jpeg) {
        int w = 0, h = 0, sub = 0, cs = 0;
        const auto* data = reinterpret_cast<const unsigned char*>(jpeg.constData());
        tjDecompressHeader3(_decoder, data, jpeg.size(), &w, &h, &sub, &cs);
        // Four bytes per pixel: 1920 x 1080 x 4 = 8,294,400 bytes. Later runs on the same picture
        // keep the size, so they allocate nothing here.
        _pixels.resize(size_t(w) * h * 4);
        // The 0 after the width is the pitch and means tightly packed rows, here 1920 x 4 = 7680
        // bytes. The compress call below must use the same layout.
        tjDecompress2(_decoder, data, jpeg.size(), _pixels.data(), w, 0, h, TJPF_RGBA, 0);
        // A null pointer makes TurboJPEG allocate the output itself, and such a buffer has to go
        // back through tjFree.
        unsigned char* out = nullptr;
        unsigned long size = 0;
        tjCompress2(_encoder, _pixels.data(), w, 0, h, TJPF_RGBA, &out, &size, TJSAMP_420, 85, 0);
        tjFree(out);
        return qsizetype(size);
    }

private:
    tjhandle _decoder;
    tjhandle _encoder;
    std::vector<unsigned char> _pixels;
};

} // namespace

int main(int argc, char** argv) {
    // Must happen before the application object is built, which is when Qt picks its platform
    // plugin. A value already set by the caller wins.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    QTemporaryDir dir;
    const QByteArray jpeg = cameraLikeJpeg(1920, 1080, 42);
    const QString in = dir.filePath(QStringLiteral("in.jpg"));
    const QString out = dir.filePath(QStringLiteral("out.jpg"));
    {
        // The inner scope closes the file, which flushes it before convert opens it in another
        // process.
        QFile file(in);
        if (!file.open(QIODevice::WriteOnly) || file.write(jpeg) != jpeg.size())
            return 1;
    }

    // Cover the region x 480..959, y 270..539 of the untransformed picture, mirror
    // left-right, turn a quarter clockwise, keep the centre half (2x zoom).
    LiveViewTransformSnapshot snapshot;
    // Edges as fractions of the picture: 0.25 x 1920 = 480 and 0.5 x 1920 = 960, the first column
    // past the region. ImageMagick's rectangle includes its last corner, hence 959 and 539 below.
    snapshot.coverLeft = 0.25;
    snapshot.coverTop = 0.25;
    snapshot.coverRight = 0.5;
    snapshot.coverBottom = 0.5;
    snapshot.flipX = true;
    snapshot.quarterTurns = 1;
    snapshot.scale = 2.0;
    // ImageMagick applies these from left to right, so the order has to match the bake's. The turn
    // gives 1080x1920 and the centre crop 540x960; -gravity must come before the -crop it steers,
    // and +repage drops the offset the crop leaves behind. Keep the quality pair and the output
    // path as the last three entries, since the lossless loop cuts them off by count.
    const QStringList magick = {in,      "-fill",       "black",   "-draw",    "rectangle 480,270 959,539",
                                "-flop", "-rotate",     "90",      "-gravity", "center",
                                "-crop", "50%x50%+0+0", "+repage", "-quality", "85",
                                out};
    // The time of this call includes starting the process, reading in.jpg and writing the result,
    // while the bake works from memory to memory. A failure is reported but does not end the run.
    auto runMagick = [&] {
        QProcess process;
        process.start(QStringLiteral("convert"), magick);
        if (!process.waitForFinished(60000) || process.exitCode() != 0)
            std::fprintf(stderr, "convert failed: %s\n", process.readAllStandardError().constData());
    };

    std::printf(
        "Photo bake of a %lld KB 1920x1080 camera-like JPEG: cover + mirror + quarter turn + 2x zoom\n"
        "Load average at start: %.2f\n",
        static_cast<long long>(jpeg.size() / 1024), loadAverage());
    BareDecodeEncode bare;
    // Untimed first runs, which also supply the two pictures compared below.
    const QByteArray baked = bakeLiveViewPhotoSync(jpeg, snapshot);
    runMagick();
    QImage ours, theirs;
    ours.loadFromData(baked, "JPEG");
    theirs.load(out);
    // Same work: the two results must show the same picture (JPEG noise aside).
    double difference = 0;
    // With different sizes no pixels are compared and the difference stays 0, so read that figure
    // together with the two sizes printed beside it.
    if (ours.size() == theirs.size()) {
        const QImage a = ours.convertToFormat(QImage::Format_RGB32);
        const QImage b = theirs.convertToFormat(QImage::Format_RGB32);
        for (int y = 0; y < a.height(); ++y)
            for (int x = 0; x < a.width(); ++x) {
                const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
                difference += std::abs(qRed(p) - qRed(q)) + std::abs(qGreen(p) - qGreen(q)) +
                              std::abs(qBlue(p) - qBlue(q));
            }
        // Averages over three channels per pixel: if each red value were off by 3 and green and
        // blue matched, the result would be 1.0.
        difference /= 3.0 * a.width() * a.height();
    }
    std::printf(
        "    output: ours %dx%d (%lld KB), ImageMagick %dx%d; mean difference %.1f of 255 per channel\n",
        ours.width(), ours.height(), static_cast<long long>(baked.size() / 1024), theirs.width(),
        theirs.height(), difference);

    Comparison bake, peerBare, magickRuns;
    for (int round = 0; round < kRounds; ++round) {
        const Cost b = medianCost(5, [&] { bare.run(jpeg); });
        const Cost ours = medianCost(5, [&] { bakeLiveViewPhotoSync(jpeg, snapshot); });
        const Cost im = medianCost(1, runMagick);
        // The bare run is its own reference here, because only its wall times are read later.
        peerBare.add(b, b);
        bake.add(ours, b);
        magickRuns.add(im, b);
    }
    std::vector<double> vsMagick;
    // Both lists get one entry per round, so index i is the same round in each. The median is
    // taken over these ratios, not over the times: 4, 5, 9 ms against 50, 100, 90 ms gives 0.08,
    // 0.05, 0.1 and so 0.08, where dividing the medians would give 0.056.
    for (size_t i = 0; i < bake.wall.size(); ++i)
        vsMagick.push_back(bake.wall[i] / magickRuns.wall[i]);
    std::printf("    bakeLiveViewPhotoSync              %7.2f ms wall\n", median(bake.wall));
    std::printf("    bare TurboJPEG decode + encode     %7.2f ms wall   (whole picture, quality 85, 4:2:0)\n",
                median(peerBare.wall));
    std::printf("    ImageMagick convert (process)      %7.2f ms wall\n", median(magickRuns.wall));
    std::printf("    bake / bare decode+encode: %.2f× wall, %.2f× CPU   [aim: <= 1.5×]\n",
                median(bake.wallRatio), median(bake.cpuRatio));
    std::printf("    bake / ImageMagick:        %.3f× wall              [aim: <= 0.1×]\n", median(vsMagick));

    // Lossless photos: the same bake written as PNG and as TIFF (LZW), against
    // ImageMagick writing the same formats from the same operations.
    for (const auto& [name, format, extension, extra] :
         {std::tuple{"PNG ", PhotoFormat::png, ".png", QStringList{}},
          std::tuple{"TIFF", PhotoFormat::tiff, ".tif", QStringList{"-compress", "LZW"}}}) {
        // Keeps the first 13 of 16 entries, from the input path to +repage.
        QStringList args = magick.mid(0, magick.size() - 3); // without "-quality 85 out.jpg"
        // convert chooses the output format from the file extension; only TIFF needs the extra
        // compression arguments.
        args << extra << dir.filePath(QStringLiteral("out") + QLatin1String(extension));
        const auto runLossless = [&] {
            QProcess process;
            process.start(QStringLiteral("convert"), args);
            if (!process.waitForFinished(60000) || process.exitCode() != 0)
                std::fprintf(stderr, "convert failed: %s\n", process.readAllStandardError().constData());
        };
        const PhotoOutput output{format};
        // One render outside the timing, for the size in the report.
        const qsizetype bytes = renderPhotoSync(jpeg, snapshot, output).size();
        Comparison lossless;
        for (int round = 0; round < kRounds; ++round) {
            const Cost peer = medianCost(1, runLossless);
            const Cost ours = medianCost(3, [&] { renderPhotoSync(jpeg, snapshot, output); });
            // ImageMagick is the direct reference here, so the stored ratio needs no second
            // division as it did for JPEG.
            lossless.add(ours, peer);
        }
        std::printf(
            "    %s bake (%lld KB)              %7.2f ms wall; / ImageMagick %.3f× wall  [aim: <= 0.5×]\n",
            name, static_cast<long long>(bytes / 1024), median(lossless.wall), median(lossless.wallRatio));
    }
    return 0;
}
