#pragma once

#include "core/camera/camera_source.h"

#include <QImage>
#include <QPointer>
#include <QVideoFrame>
#include <QWidget>

#include <optional>

class QVideoSink;

namespace ivro {

// Draws a camera source's live picture: the newest decoded image of a Wi-Fi
// source, or the frames a USB camera delivers to its video sink, scaled to fit
// entirely inside the element (inside a box of the stream's aspect ratio when
// known); without a picture, the source's short centred grey text. It follows
// the source by itself and repaints only when what it shows changes.
//
// Whatever draws on top of the picture (turned, mirrored, zoomed) reuses
// pictureRect() and paintPicture() rather than repeating the fitting.
class LivePreview : public QWidget {
    Q_OBJECT
public:
    explicit LivePreview(CameraSource* source, QWidget* parent = nullptr);
    ~LivePreview() override;

    bool hasPicture() const;
    // The picture shown now (a copy of the video frame for a USB camera).
    QImage currentPicture() const;
    std::optional<double> aspectRatio() const { return _aspectRatio; }
    // Goes up by one with every new picture (decoded image or video frame).
    quint64 pictureSerial() const { return _pictureSerial; }
    QString emptyText() const { return _emptyText; }

    // The box the picture lands in inside the element (empty without a picture).
    QRectF pictureRect() const;
    // Draws the current picture fitted into `box`, keeping its own proportions.
    void paintPicture(QPainter& painter, const QRectF& box) const;

signals:
    // What the element shows has changed (a new picture, none, another text).
    void contentChanged();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void _refresh();
    void _followSink(QVideoSink* sink);
    QSizeF _pictureSize() const;

    QPointer<CameraSource> _source;
    ObserverId _observer = 0;
    QPointer<QVideoSink> _sink;
    QMetaObject::Connection _sinkConnection;
    QImage _image;
    QVideoFrame _frame;
    std::optional<double> _aspectRatio;
    QString _emptyText;
    quint64 _pictureSerial = 0;
};

} // namespace ivro
