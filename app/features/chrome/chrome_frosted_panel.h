#pragma once

#include "features/chrome/chrome_child_host.h"

#include <QElapsedTimer>
#include <QImage>
#include <QPointer>
#include <QTimer>

#include <QWidget>

#include <chrono>

namespace ivro {

// A rounded panel (radius 28) over a blurred copy of what lies behind it, washed
// white at 72 % with a white 35 % hairline. The child fills the panel.
//
// Widgets cannot read back the screen, so the backdrop is rendered: the parents'
// own painting and every sibling stacked below the panel (each ancestor level up
// to the window), clipped to the panel, reduced and blurred. Widgets stacked
// above the panel are not part of it, as with real glass.
//
// Over a live picture the panel is asked to paint with every frame; rendering
// and blurring each time cost more than the rest of the window. So the blurred
// backdrop is kept and rendered again at most once per refresh interval (a
// paint in between shows the kept one and asks for one more paint when the
// interval ends), and blurred again only when what lies behind has changed.
class ChromeFrostedPanel : public ChromeChildHost {
    Q_OBJECT
public:
    explicit ChromeFrostedPanel(QWidget* child = nullptr, QWidget* parent = nullptr);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

    // The blurred backdrop as last painted, at a quarter of the panel's device
    // pixels (for tests and diagnostics).
    QImage backdrop() const { return _backdrop; }
    // The backdrop before blurring, rendered now.
    QImage renderBehind() const;

    // Shortest time between two renders of what lies behind.
    void setRefreshInterval(std::chrono::milliseconds interval);

    static constexpr double blurSigma = 18;
    static constexpr std::chrono::milliseconds defaultRefreshInterval{250};
    static constexpr double cornerRadius = 28;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void _childChanged() override;

private:
    void _placeChild();
    void _refreshBackdrop();
    void _compose();

    QImage _backdrop;
    QImage _reducedBehind; // what _backdrop was blurred from
    QImage _composed;      // _backdrop washed and outlined, at the panel's size
    double _composedScale = 0;
    QElapsedTimer _sinceRefresh;
    QTimer* _refreshTimer = nullptr;
    std::chrono::milliseconds _refreshInterval = defaultRefreshInterval;
    bool _rendering = false;
};

} // namespace ivro
