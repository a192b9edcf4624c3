/*
 * Assembles the measuring side panel from the controls, the burn checkbox and the measurement
 * list, and passes the messages of the controller and the list on as its own signal.
 */
#include "features/measure/measure_workspace.h"

#include <QCheckBox>
#include <QVBoxLayout>

namespace ivro {

// Members are initialised in the order the class declares them, and the controller is given
// _panel, so _panel must stay declared before _controller.
MeasureWorkspace::MeasureWorkspace(MeasureOverlay* overlay, CalibrationStore* store, Clipboard* clipboard,
                                   QWidget* parent)
    : QWidget(parent), _panel(new MeasurePanel(overlay, this)),
      _list(new MeasurementListView(overlay, clipboard, this)),
      _controller(new MeasureController(overlay, _panel, store, this)),
      _burn(new QCheckBox(QStringLiteral("Burn overlays into photos"), this)) {
    setObjectName(QStringLiteral("measureWorkspace"));
    // A QWidget subclass does not paint a style sheet's background without this attribute.
    setAttribute(Qt::WA_StyledBackground);
    // Light text on the dark page, whatever the platform's palette.
    setStyleSheet(QStringLiteral(
        "#measureWorkspace { background: rgba(20, 20, 24, 235); }"
        "#measureWorkspace QLabel, #measureWorkspace QCheckBox { color: #e8e8e8; }"
        "#measureWorkspace QToolButton { color: #e8e8e8; background: #33343a; border: 1px solid #45464d;"
        " border-radius: 6px; padding: 6px 4px; }"
        "#measureWorkspace QToolButton:checked { background: #4fc3f7; color: #101014; }"
        "#measureWorkspace QTableWidget { background: #1c1d22; color: #e8e8e8; gridline-color: #33343a; }"
        "#measureWorkspace QHeaderView::section { background: #2a2b31; color: #bdbdbd; border: none; "
        "padding: 3px; }"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->addWidget(_panel);
    _burn->setChecked(false);
    _burn->setContentsMargins(8, 0, 8, 0);
    auto* burnRow = new QHBoxLayout;
    burnRow->setContentsMargins(8, 0, 8, 0);
    burnRow->addWidget(_burn);
    column->addLayout(burnRow);
    // The stretch gives the list all the spare height.
    column->addWidget(_list, 1);
    connect(_controller, &MeasureController::message, this, &MeasureWorkspace::message);
    connect(_list, &MeasurementListView::message, this, &MeasureWorkspace::message);
}

void MeasureWorkspace::setBurnOptionVisible(bool visible) {
    _burn->setVisible(visible);
}

// A hidden option counts as off even if its box is still checked. isVisibleTo asks whether the box
// would show if this widget did, so the answer does not change while the whole panel is hidden.
bool MeasureWorkspace::burnOverlays() const {
    return _burn->isVisibleTo(this) && _burn->isChecked();
}

} // namespace ivro
