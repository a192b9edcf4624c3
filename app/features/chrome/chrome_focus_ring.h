#pragma once

#include <QPointer>
#include <QWidget>

namespace ivro {

// A ring drawn around the control that has the keyboard focus, in every window
// of the program, so the keyboard's place shows on chrome that paints no focus
// of its own. It follows the control as it moves and goes when the focus
// leaves it or the control got the focus from a click.
class ChromeFocusRing : public QWidget {
    Q_OBJECT
public:
    // Once per process; later calls do nothing.
    static void install();

    QWidget* target() const { return _target; }
    // The ring of this process, or none while no control has the keyboard focus.
    static ChromeFocusRing* current();

    bool eventFilter(QObject* watched, QEvent* event) override;

    // Made by install()'s watch for the control that took the keyboard focus.
    explicit ChromeFocusRing(QWidget* target);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void _place();

    QPointer<QWidget> _target;
};

} // namespace ivro
