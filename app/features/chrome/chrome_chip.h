#pragma once

#include "features/chrome/chrome_child_host.h"

#include <QMarginsF>
#include <QPointer>

#include <QWidget>

namespace ivro {

// A rounded panel filled with the variant's chip colour around one child.
// The child fills the chip inside its margins. Margins and corner radius are
// logical pixels, multiplied by the chrome scale.
class ChromeChip : public ChromeChildHost {
    Q_OBJECT
public:
    explicit ChromeChip(QWidget* child = nullptr, QWidget* parent = nullptr);

    void setMargins(const QMarginsF& logicalMargins);
    QMarginsF margins() const { return _margins; }
    void setRadius(double logicalRadius);
    double radius() const { return _radius; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void _childChanged() override;

private:
    void _placeChild();
    QMargins _scaledMargins() const;

    QMarginsF _margins{6, 6, 6, 6};
    double _radius = 20;
};

} // namespace ivro
