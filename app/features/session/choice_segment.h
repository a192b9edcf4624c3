#pragma once

#include <QAbstractButton>

namespace ivro {

// One segment of a live page choice (video quality, photo format): its label on
// a raised bezel, or white on a pressed-in blue one when chosen; dimmed when
// disabled.
class ChoiceSegment : public QAbstractButton {
    Q_OBJECT
public:
    ChoiceSegment(const QString& label, const QString& tooltip, QWidget* parent);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
};

// The rounded chip a choice's caption and segments sit on, filling `widget`.
void paintChoiceChip(QWidget& widget);

} // namespace ivro
