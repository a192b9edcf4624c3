#pragma once

#include "features/chrome/chrome_button.h"

#include <QString>

class QVariantAnimation;

namespace ivro {

// A text button: the label (15, weight 600, accent) in a rectangular bezel
// (radius 12) inside a chip, 18 x 7 logical pixels around the label. Enabled
// when it has an action and is not busy; while busy a 22-pixel accent spinner
// replaces the label.
class ChromeActionButton : public ChromeButton {
    Q_OBJECT
public:
    explicit ChromeActionButton(const QString& label = {}, ChromeAction action = {}, bool busy = false,
                                QWidget* parent = nullptr);

    void setLabel(const QString& label);
    QString label() const { return text(); }
    void setBusy(bool busy);
    bool isBusy() const { return _busy; }

protected:
    QSizeF logicalSize() const override;
    bool canPress() const override { return !_busy; }
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void _updateSpinner();

    bool _busy = false;
    QVariantAnimation* _spin;
};

} // namespace ivro
