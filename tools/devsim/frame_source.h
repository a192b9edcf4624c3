#pragma once

#include "jpeg_encoder.h"

#include <QByteArray>
#include <QImage>
#include <QList>
#include <QSize>
#include <QString>

#include <memory>

namespace ivro::devsim {

// Where a simulated camera's pictures come from. Frame numbers are the
// device's running count; a source may repeat pictures but must accept any number.
class FrameSource {
public:
    virtual ~FrameSource() = default;
    // One complete JPEG for the given frame number.
    virtual QByteArray frame(quint64 number) = 0;
    virtual QString description() const = 0;
};

// A generated test picture: colour bars, a bar that moves with the frame number,
// the number in large seven-segment digits, and the number as a machine-readable
// strip along the top edge (see FrameStamp).
class FramePattern final : public FrameSource {
public:
    explicit FramePattern(QSize size = {1280, 720}, int quality = 85);
    QByteArray frame(quint64 number) override;
    QString description() const override;

    // The uncompressed picture for a frame number (what frame() encodes).
    QImage render(quint64 number) const;

private:
    QSize _size;
    int _quality;
    QImage _background;
    JpegEncoder _encoder;
};

// JPEG files of a folder (*.jpg, *.jpeg, by name), played in a loop. The files
// are sent as they are.
class FolderFrames final : public FrameSource {
public:
    // None when the folder holds no JPEG file; `error` then says why.
    static std::unique_ptr<FolderFrames> load(const QString& folder, QString* error);

    QByteArray frame(quint64 number) override;
    QString description() const override;
    qsizetype count() const { return _frames.size(); }

private:
    FolderFrames(QString folder, QList<QByteArray> frames);
    QString _folder;
    QList<QByteArray> _frames;
};

} // namespace ivro::devsim
