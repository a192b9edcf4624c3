#pragma once

#include "core/media/photo_format_setting.h"

#include <QAbstractButton>
#include <QWidget>

#include <memory>
#include <vector>

class QLabel;

namespace ivro {

// The live page's choice of how photos are written: "JPEG", "PNG" or "TIFF"
// under the caption "Photo format", and for JPEG its quality ("70", "85",
// "95", dimmed for the lossless formats). The choice is the run's PhotoFormatSetting, so it holds for the
// next photo and later sessions.
class PhotoFormatToggle : public QWidget {
    Q_OBJECT
public:
    static const std::vector<std::pair<QString, PhotoFormat>>& formats();

    explicit PhotoFormatToggle(std::shared_ptr<PhotoFormatSetting> setting, QWidget* parent = nullptr);
    ~PhotoFormatToggle() override;

    QAbstractButton* formatButton(int index) const { return _formatButtons.at(index); }
    QAbstractButton* qualityButton(int index) const { return _qualityButtons.at(index); }
    // Whether the quality row can be used (JPEG only; dimmed otherwise).
    bool qualityApplies() const;

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void _relayout();
    void _render();

    std::shared_ptr<PhotoFormatSetting> _setting;
    quint64 _observer = 0;
    std::vector<QLabel*> _captions;
    QWidget* _qualityRow = nullptr;
    std::vector<QAbstractButton*> _formatButtons;
    std::vector<QAbstractButton*> _qualityButtons;
};

} // namespace ivro
