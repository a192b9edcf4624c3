#pragma once

#include "features/measure/measure_controller.h"
#include "features/measure/measure_panel.h"
#include "features/measure/measurement_list_view.h"

#include <QWidget>

class QCheckBox;

namespace ivro {

class Clipboard;

// The measuring side panel of a page: the controls, the list of
// measurements and, where photos are taken, "Burn overlays into photos" (off
// by default). Owns the controller that applies calibrations. `message` carries
// every sentence the page should show (calibrations made or refused, exports).
class MeasureWorkspace : public QWidget {
    Q_OBJECT
public:
    MeasureWorkspace(MeasureOverlay* overlay, CalibrationStore* store, Clipboard* clipboard,
                     QWidget* parent = nullptr);

    MeasurePanel* panel() const { return _panel; }
    MeasurementListView* list() const { return _list; }
    MeasureController* controller() const { return _controller; }
    QCheckBox* burnBox() const { return _burn; }

    void setBurnOptionVisible(bool visible);
    bool burnOverlays() const;

signals:
    void message(const QString& text);

private:
    MeasurePanel* _panel;
    MeasurementListView* _list;
    MeasureController* _controller;
    QCheckBox* _burn;
};

} // namespace ivro
