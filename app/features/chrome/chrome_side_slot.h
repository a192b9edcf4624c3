#pragma once

#include "features/chrome/chrome_child_host.h"

#include <QPointer>

#include <QWidget>

namespace ivro {

// Places one control in an 84-pixel column centred on it, 20 pixels from the
// left or right edge of the slot's parent: 24 pixels from the top, or centred
// vertically (logical pixels, times the chrome scale). The slot is exactly as
// big as its child, so the rest of the column stays clickable.
class ChromeSideSlot : public ChromeChildHost {
    Q_OBJECT
public:
    enum class Placement { topLeft, centerLeft, centerRight };

    ChromeSideSlot(QWidget* child, Placement placement, QWidget* parent = nullptr);

    Placement placement() const { return _placement; }

    // Re-reads the parent's size and the child's size hint.
    void relayout();

    bool eventFilter(QObject* watched, QEvent* event) override;

protected:
    bool event(QEvent* event) override;
    void _childChanged() override { relayout(); }

private:
    void _watchParent();

    QPointer<QWidget> _watched;
    Placement _placement;
};

} // namespace ivro
