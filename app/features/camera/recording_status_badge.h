#pragma once

#include "core/support/clock.h"

#include <QString>
#include <QWidget>

class QVariantAnimation;

namespace ivro {

// The "REC 1:23" / "PAUSED 1:23" badge over the live picture. While recording a
// red dot fades in and out (800 ms each way); while paused a steady amber pause
// glyph stands in its place.
class RecordingStatusBadge : public QWidget {
    Q_OBJECT
public:
    explicit RecordingStatusBadge(QWidget* parent = nullptr);
    RecordingStatusBadge(Micros elapsed, bool paused, QWidget* parent = nullptr);

    void setElapsed(Micros elapsed);
    Micros elapsed() const { return _elapsed; }
    void setPaused(bool paused);
    bool isPaused() const { return _paused; }

    // Whole minutes (no hour field), ":", seconds in two digits: 0:07, 75:00.
    static QString formatElapsed(Micros elapsed);
    // The badge's text: "REC " or "PAUSED " followed by the time.
    QString text() const;

    // The marker's current opacity and whether it is blinking.
    double markerOpacity() const;
    bool isBlinking() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void _updateBlink();
    void _refresh();

    Micros _elapsed{0};
    bool _paused = false;
    QVariantAnimation* _blink;
};

} // namespace ivro
