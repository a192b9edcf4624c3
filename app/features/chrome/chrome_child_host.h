#pragma once

#include <QPointer>
#include <QWidget>

namespace ivro {

// A chrome widget around exactly one child that it lays out itself (bezel, chip,
// frosted panel, side slot). It owns the child; a replaced child is deleted later.
class ChromeChildHost : public QWidget {
    Q_OBJECT
public:
    void setChild(QWidget* child);
    QWidget* child() const { return _child; }

protected:
    explicit ChromeChildHost(QWidget* parent);
    bool event(QEvent* event) override;
    // The child came, went, or its size hint changed.
    virtual void _childChanged() = 0;

    QPointer<QWidget> _child;
};

} // namespace ivro
