#pragma once

#include "core/media/recording_quality_setting.h"

#include <QAbstractButton>
#include <QWidget>

#include <memory>
#include <vector>

class QLabel;

namespace ivro {

// The live page's choice of recording height: "Lower" (480), "Standard" (720) and
// "Higher" (1080) under the caption "Video quality". The choice is the run's
// RecordingQualitySetting, so it holds for later sessions and the next recording.
class VideoQualityToggle : public QWidget {
    Q_OBJECT
public:
    struct Segment {
        QString label;
        int maxHeight;
    };
    static const std::vector<Segment>& segments();
    // The segment a stored height shows as selected (anything unknown is Standard).
    static int selectedIndexFor(int maxHeight);

    explicit VideoQualityToggle(std::shared_ptr<RecordingQualitySetting> setting, QWidget* parent = nullptr);
    ~VideoQualityToggle() override;

    // While recording or saving the segments are dimmed and ignore taps.
    void setUsable(bool usable);
    bool isUsable() const { return _usable; }
    QAbstractButton* segmentButton(int index) const { return _buttons.at(index); }
    int selectedIndex() const;

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void _relayout();
    void _render();

    std::shared_ptr<RecordingQualitySetting> _setting;
    quint64 _observer = 0;
    bool _usable = true;
    QLabel* _caption = nullptr;
    std::vector<QAbstractButton*> _buttons;
};

} // namespace ivro
