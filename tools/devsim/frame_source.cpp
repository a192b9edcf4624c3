/*
 * Turns a running frame number into JPEG bytes. The pattern source draws on a copy of a background
 * built once at construction, stamps the number in and encodes afresh on each call. The folder
 * source loads its files into memory up front and picks one by remainder. Neither keeps a playing
 * position, so numbers may repeat or come in any order.
 */
#include "frame_source.h"

#include "frame_stamp.h"

#include <QDir>
#include <QFile>
#include <QPainter>

namespace ivro::devsim {

namespace {

// Segments a..g of the digits 0..9, bit 0 = a (top), clockwise, g = middle.
constexpr quint8 digitSegments[10] = {0x3F, 0x06, 0x5B, 0x4F, 0x66, 0x6D, 0x7D, 0x07, 0x7F, 0x6F};

// The digit indexes the segment table directly, so it must be 0 to 9. A 108x216 box gives t = 21
// and side = 77, so the lower uprights run from 118 to 195, where the bottom bar starts.
void drawDigit(QPainter& p, int digit, const QRect& box, const QColor& colour) {
    const int x = box.x(), y = box.y(), w = box.width(), h = box.height();
    const int t = qMax(2, w / 5);
    const int half = h / 2;
    const int side = half - t - t / 2;
    const QRect segments[7] = {
        {x + t, y, w - 2 * t, t},                // a
        {x + w - t, y + t, t, side},             // b
        {x + w - t, y + half + t / 2, t, side},  // c
        {x + t, y + h - t, w - 2 * t, t},        // d
        {x, y + half + t / 2, t, side},          // e
        {x, y + t, t, side},                     // f
        {x + t, y + half - t / 2, w - 2 * t, t}, // g
    };
    for (int s = 0; s < 7; ++s)
        if (digitSegments[digit] & (1 << s))
            p.fillRect(segments[s], colour);
}

QImage makeBackground(QSize size) {
    QImage image(size, QImage::Format_RGBX8888);
    QPainter p(&image);
    static const QColor bars[] = {Qt::white, Qt::yellow, Qt::cyan, Qt::green, Qt::magenta, Qt::red, Qt::blue};
    const int barHeight = size.height() * 2 / 3;
    for (int i = 0; i < 7; ++i) {
        // Both edges use one formula, so rounding leaves no gap between neighbours: at width 1280
        // the first bars span 0 to 182 and 182 to 365.
        const int x0 = size.width() * i / 7, x1 = size.width() * (i + 1) / 7;
        p.fillRect(x0, 0, x1 - x0, barHeight, bars[i].darker(125));
    }
    QLinearGradient ramp(0, 0, size.width(), 0);
    ramp.setColorAt(0, Qt::black);
    ramp.setColorAt(1, Qt::white);
    // Takes all the height the bars left, because the new image's pixels start out uninitialised.
    p.fillRect(0, barHeight, size.width(), size.height() - barHeight, ramp);
    return image;
}

} // namespace

FramePattern::FramePattern(QSize size, int quality)
    : _size(size), _quality(quality), _background(makeBackground(size)) {}

QImage FramePattern::render(quint64 number) const {
    QImage image = _background.copy();
    QPainter p(&image);
    const int w = _size.width(), h = _size.height();

    // Something that visibly moves, so a frozen picture is obvious to the eye.
    const int barWidth = qMax(4, w / 80);
    // At least 1, as it is the divisor below. At width 1280 travel is 1264, so the bar starts over
    // after 158 frames.
    const int travel = qMax(1, w - barWidth);
    p.fillRect(int((number * 8) % quint64(travel)), 0, barWidth, h, Qt::white);

    const QString digits = QString::number(number).rightJustified(6, QLatin1Char('0'));
    const int digitHeight = h * 3 / 10;
    const int digitWidth = digitHeight / 2;
    const int gap = digitWidth / 3;
    const int totalWidth = int(digits.size()) * (digitWidth + gap) - gap;
    // At 1280x720 six digits take 828 of the 1152 pixels allowed; nine would take 1260, so they
    // shrink to 630 at unchanged height.
    const int scale = totalWidth > w * 9 / 10 ? 2 : 1; // long numbers: narrower digits
    const int dw = digitWidth / scale, dg = gap / scale;
    const int width = int(digits.size()) * (dw + dg) - dg;
    QRect panel((w - width) / 2 - dg * 2, (h - digitHeight) / 2 - dg * 2, width + dg * 4,
                digitHeight + dg * 4);
    p.fillRect(panel, QColor(20, 20, 20));
    for (int i = 0; i < digits.size(); ++i)
        drawDigit(p, digits[i].digitValue(),
                  QRect(panel.x() + dg * 2 + i * (dw + dg), panel.y() + dg * 2, dw, digitHeight),
                  QColor(255, 200, 40));
    // The stamp opens its own painter, and an image accepts only one at a time. Stamping last
    // keeps the moving bar off the strip; the stamp carries just the low 32 bits of the number.
    p.end();
    FrameStamp::paint(image, quint32(number));
    return image;
}

QByteArray FramePattern::frame(quint64 number) {
    return _encoder.encode(render(number), _quality);
}

QString FramePattern::description() const {
    return QStringLiteral("test pattern %1x%2").arg(_size.width()).arg(_size.height());
}

std::unique_ptr<FolderFrames> FolderFrames::load(const QString& folder, QString* error) {
    const QDir dir(folder);
    if (!dir.exists()) {
        *error = QStringLiteral("frames folder %1 does not exist").arg(folder);
        return nullptr;
    }
    QList<QByteArray> frames;
    const auto names = dir.entryList({"*.jpg", "*.jpeg", "*.JPG", "*.JPEG"}, QDir::Files, QDir::Name);
    for (const auto& name : names) {
        QFile file(dir.filePath(name));
        if (!file.open(QIODevice::ReadOnly))
            continue;
        const QByteArray bytes = file.readAll();
        // Files without the JPEG start marker are skipped silently, like those that fail to open.
        if (bytes.startsWith("\xFF\xD8"))
            frames << bytes;
    }
    if (frames.isEmpty()) {
        *error = QStringLiteral("no JPEG files in %1").arg(folder);
        return nullptr;
    }
    return std::unique_ptr<FolderFrames>(new FolderFrames(folder, std::move(frames)));
}

FolderFrames::FolderFrames(QString folder, QList<QByteArray> frames)
    : _folder(std::move(folder)), _frames(std::move(frames)) {}

QByteArray FolderFrames::frame(quint64 number) {
    // load() refuses an empty list, so the divisor is never zero. With 3 files, number 7 gives
    // index 1.
    return _frames[qsizetype(number % quint64(_frames.size()))];
}

QString FolderFrames::description() const {
    return QStringLiteral("%1 JPEG files from %2").arg(_frames.size()).arg(_folder);
}

} // namespace ivro::devsim
