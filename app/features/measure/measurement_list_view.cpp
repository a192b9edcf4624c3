/*
 * Shows what an overlay has measured as table rows, and passes copying, exporting, deleting and
 * clearing on to it. The shapes live in the overlay alone: its changed signal runs _rebuild, which
 * writes the table again from the scene. A row picked by the user goes the other way, through
 * _rowShape, to a shape in the overlay. The _rebuilding flag keeps the two directions from feeding
 * each other.
 */
#include "features/measure/measurement_list_view.h"

#include "core/platform/clipboard.h"
#include "core/support/atomic_file.h"

#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

namespace ivro {

MeasurementListView::MeasurementListView(MeasureOverlay* overlay, Clipboard* clipboard, QWidget* parent)
    : QWidget(parent), _overlay(overlay), _clipboard(clipboard) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(8, 0, 8, 8);
    _table = new QTableWidget(0, 5, this);
    _table->setHorizontalHeaderLabels({QStringLiteral("#"), QStringLiteral("Kind"),
                                       QStringLiteral("Quantity"), QStringLiteral("Value"),
                                       QStringLiteral("Unit")});
    _table->verticalHeader()->hide();
    _table->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    _table->horizontalHeader()->setStretchLastSection(true);
    _table->setSelectionBehavior(QAbstractItemView::SelectRows);
    _table->setSelectionMode(QAbstractItemView::SingleSelection);
    _table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    column->addWidget(_table, 1);
    auto* buttons = new QHBoxLayout;
    _copy = new QPushButton(QStringLiteral("Copy"), this);
    _export = new QPushButton(QStringLiteral("Export…"), this);
    _export->setToolTip(QStringLiteral("Save the measurements as a CSV file"));
    _delete = new QPushButton(QStringLiteral("Delete"), this);
    _clear = new QPushButton(QStringLiteral("Clear"), this);
    for (QPushButton* button : {_copy, _export, _delete, _clear})
        buttons->addWidget(button);
    column->addLayout(buttons);

    connect(_copy, &QPushButton::clicked, this, [this] {
        if (!_overlay || !_clipboard)
            return;
        _clipboard->setText(_overlay->measurementsText());
        emit message(QStringLiteral("Measurements copied."));
    });
    connect(_export, &QPushButton::clicked, this, &MeasurementListView::_chooseExportFile);
    connect(_delete, &QPushButton::clicked, this, [this] {
        if (_overlay)
            _overlay->deleteSelected();
    });
    connect(_clear, &QPushButton::clicked, this, [this] {
        if (_overlay)
            _overlay->clearShapes();
    });
    // Rows are not shapes: a shape with two readings takes two rows. With two readings for shape 0
    // and one for shape 1, _rowShape is {0, 0, 1}, so picking row 2 selects shape 1. An emptied
    // selection is not passed on, so the overlay keeps the shape it has.
    connect(_table, &QTableWidget::itemSelectionChanged, this, [this] {
        if (_rebuilding || !_overlay)
            return;
        const auto rows = _table->selectionModel()->selectedRows();
        if (!rows.isEmpty() && rows.first().row() < _rowShape.size())
            _overlay->select(_rowShape[rows.first().row()]);
    });
    if (_overlay)
        connect(_overlay, &MeasureOverlay::changed, this, &MeasurementListView::_rebuild);
    // The first fill, for an overlay that already holds shapes. Without an overlay it returns at
    // once and leaves the buttons enabled, so the click handlers have to test the pointer
    // themselves.
    _rebuild();
}

void MeasurementListView::_rebuild() {
    if (!_overlay)
        return;
    // clearSelection and selectRow below emit itemSelectionChanged; without this flag the handler
    // would call select on the overlay in the middle of the rebuild.
    _rebuilding = true;
    const MeasureScene& scene = _overlay->scene();
    _rowShape.clear();
    int row = 0;
    for (qsizetype i = 0; i < scene.shapes.size(); ++i)
        for (const MeasureReading& reading : measureReadings(scene.shapes[i], scene.scale)) {
            // Rows and items left from the last rebuild are used again and only get new text; a
            // row is inserted when the readings outgrow the table.
            if (_table->rowCount() <= row)
                _table->insertRow(row);
            const QStringList cells{QString::number(i + 1), measureShapeKindName(scene.shapes[i].kind),
                                    reading.quantity, reading.valueText(), reading.unit};
            for (int c = 0; c < cells.size(); ++c) {
                QTableWidgetItem* item = _table->item(row, c);
                if (!item)
                    _table->setItem(row, c, item = new QTableWidgetItem);
                item->setText(cells[c]);
            }
            _rowShape.append(i);
            ++row;
        }
    // Cuts the rows left over from a longer list: after 5 rows and now 3 readings, row is 3 and
    // the last two go.
    _table->setRowCount(row);
    _table->clearSelection();
    if (const auto selected = _overlay->selected()) {
        // The first of the shape's rows stands for it. A selected shape without readings has no
        // row, gives -1 and leaves the table without a selection.
        const qsizetype first = _rowShape.indexOf(*selected);
        if (first >= 0)
            _table->selectRow(int(first));
    }
    const bool any = !scene.shapes.isEmpty();
    _copy->setEnabled(any);
    _export->setEnabled(any);
    _clear->setEnabled(any);
    _delete->setEnabled(_overlay->selected().has_value());
    _rebuilding = false;
}

// An empty result means the file was written; a text is the reason it was not.
std::optional<QString> MeasurementListView::exportTo(const QString& path) const {
    if (!_overlay)
        return QStringLiteral("Nothing to export.");
    return writeFileAtomically(path, _overlay->measurementsCsv().toUtf8());
}

void MeasurementListView::_chooseExportFile() {
    // Open, not exec: no nested event loop while sources and coroutines run.
    auto* dialog = new QFileDialog(this, QStringLiteral("Export measurements"), QString(),
                                   QStringLiteral("CSV files (*.csv)"));
    dialog->setAcceptMode(QFileDialog::AcceptSave);
    dialog->setDefaultSuffix(QStringLiteral("csv"));
    // The dialog outlives this function and deletes itself when it closes. Cancelling emits no
    // fileSelected, so nothing is written and no message is sent.
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    connect(dialog, &QFileDialog::fileSelected, this, [this](const QString& path) {
        const auto error = exportTo(path);
        emit message(error ? QStringLiteral("Export failed: %1").arg(*error)
                           : QStringLiteral("Measurements saved to %1").arg(QFileInfo(path).fileName()));
    });
    dialog->open();
}

} // namespace ivro
