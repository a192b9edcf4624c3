#pragma once

#include <QImage>
#include <QPointer>
#include <QSize>
#include <QString>
#include <QWidget>

#include <functional>

class QVariantAnimation;

namespace ivro {

class ChromeShadow;

// The last photo, top right over the live picture: the picture in a white card
// whose frame is the largest box of the photo's aspect ratio inside a third of
// the window's width (and three quarters of that high). A tap runs onTap; the
// session answers by flipping `shrunk`, which scales the whole card to one half
// towards its top-right corner over 200 ms.
//
// The widget's own size follows that scale. Placed without a layout it keeps its
// right and top edges while it resizes; in a layout, align it top-right.
class CapturedPhotoPreview : public QWidget {
    Q_OBJECT
public:
    explicit CapturedPhotoPreview(QWidget* parent = nullptr);
    CapturedPhotoPreview(const QString& path, QSize size, bool shrunk, std::function<void()> onTap,
                         QWidget* parent = nullptr);

    // A new photo; the old picture stays until the new file has been read.
    void setPhoto(const QString& path, QSize size);
    QString path() const { return _path; }
    QSize photoSize() const { return _photoSize; }
    void setShrunk(bool shrunk);
    bool isShrunk() const { return _shrunk; }
    void setOnTap(std::function<void()> onTap);

    // The photo frame at full size (logical pixels of this window).
    QSizeF frameSize() const;
    // The card (frame plus its white border) at full size.
    QSizeF cardSize() const;
    // The current scale of the card: 1 or 0.5, or in between while animating.
    double cardScale() const { return _cardScale; }
    // The picture drawn now; null while none has been read. broken() tells when
    // the last file could not be read (the fallback is shown).
    QImage picture() const { return _picture; }
    bool isBroken() const { return _broken; }
    bool isLoading() const { return _loadingGeneration != 0; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

signals:
    // The picture (or the fallback) of the current path is on screen.
    void pictureReady();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void _load();
    void _applySize();
    void _updateToolTip();
    bool _managedByLayout() const;

    QString _path;
    QSize _photoSize;
    bool _shrunk = false;
    std::function<void()> _onTap;
    double _cardScale = 1.0;
    QVariantAnimation* _scaleAnimation;
    // Stacked beside the card, so its parent may delete it first.
    QPointer<ChromeShadow> _shadow;
    QImage _picture;
    QSize _natural;
    bool _broken = false;
    QSize _loadedFor;
    quint64 _generation = 0;
    quint64 _loadingGeneration = 0;
    bool _pressed = false;
};

} // namespace ivro
