#pragma once

#include "features/chrome/chrome_child_host.h"

#include <QImage>
#include <QPointer>

#include <QWidget>

namespace ivro {

// A rounded panel (radius 28) over a blurred copy of what lies behind it, washed
// white at 72 % with a white 35 % hairline. The child fills the panel.
//
// Widgets cannot read back the screen, so the backdrop is re-rendered on every
// paint: the parents' own painting and every sibling stacked below the panel
// (each ancestor level up to the window), clipped to the panel, then blurred.
// Widgets stacked above the panel are not part of it, as with real glass.
class ChromeFrostedPanel : public ChromeChildHost {
    Q_OBJECT
public:
    explicit ChromeFrostedPanel(QWidget* child = nullptr, QWidget* parent = nullptr);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

    // The blurred backdrop as last painted (for tests and diagnostics).
    QImage backdrop() const { return _backdrop; }
    // The backdrop before blurring, rendered now.
    QImage renderBehind() const;

    static constexpr double blurSigma = 18;
    static constexpr double cornerRadius = 28;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void _childChanged() override;

private:
    void _placeChild();

    QImage _backdrop;
    bool _rendering = false;
};

} // namespace ivro
