#pragma once

#include "core/camera/camera_source.h"

#include <QImage>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>

namespace ivro {

// What a source shows in its preview right now.
struct PreviewContent {
    QImage image;                      // none while there is no picture
    std::optional<double> aspectRatio; // width / height of the stream, once known
    QString emptyText;                 // the grey text shown without a picture
};

// The display element a camera source hands out: its current picture scaled to
// fit entirely inside the element (inside a box of the stream's aspect ratio when
// known), or a short centred grey text. It follows the source by itself and
// repaints only when the picture or the text changes.
class LivePreviewView : public QWidget {
    Q_OBJECT
public:
    using ContentProvider = std::function<PreviewContent()>;

    LivePreviewView(CameraSource* source, ContentProvider content, QWidget* parent = nullptr);
    ~LivePreviewView() override;

    const PreviewContent& content() const { return _content; }
    // Where the picture lands inside the element (empty without a picture).
    QRectF pictureRect() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void _refresh();

    QPointer<CameraSource> _source;
    ContentProvider _provider;
    ObserverId _observer = 0;
    PreviewContent _content;
};

} // namespace ivro
