#pragma once

#include <QPointer>
#include <QWidget>

#include <optional>

class QLabel;
class QVariantAnimation;

namespace ivro {

// Covers its parent entirely while a video file is written: black at 62 %, a
// card with a progress ring, the percentage when known, "Saving video…" and a
// hint. Nothing behind it can be pressed, scrolled or typed into meanwhile.
// Children: savingProgress (the ring), savingPercent, savingTitle, savingHint.
class VideoSavingOverlay : public QWidget {
    Q_OBJECT
public:
    explicit VideoSavingOverlay(QWidget* parent = nullptr);
    explicit VideoSavingOverlay(std::optional<double> progress, QWidget* parent = nullptr);
    ~VideoSavingOverlay() override;

    // Fraction 0..1 of the save, or none while unknown (the ring spins).
    void setProgress(std::optional<double> progress);
    std::optional<double> progress() const { return _progress; }

    // 0 when unknown; else the clamped fraction in whole percent, rounded.
    static int percentOf(std::optional<double> progress);

    bool eventFilter(QObject* watched, QEvent* event) override;

protected:
    void paintEvent(QPaintEvent* event) override;
    bool event(QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    class ProgressRing;

    void _applyScale();
    void _cover();
    void _watchParent();
    void _setSwallowing(bool on);
    bool _isBehind(QObject* receiver) const;

    std::optional<double> _progress;
    QWidget* _card;
    ProgressRing* _ring;
    QLabel* _percent;
    QLabel* _title;
    QLabel* _hint;
    QPointer<QWidget> _watched;
    bool _swallowing = false;
};

} // namespace ivro
