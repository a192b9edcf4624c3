#pragma once

#include "features/measure/measure_overlay.h"

#include <QPointer>
#include <QWidget>

#include <optional>

class QPushButton;
class QTableWidget;

namespace ivro {

class Clipboard;

// The measurements of an overlay as a table (shape, kind, quantity, value,
// unit), with Copy (tab-separated text, for a spreadsheet), Export… (CSV),
// Delete (the selected shape) and Clear. Selecting a row selects its shape.
class MeasurementListView : public QWidget {
    Q_OBJECT
public:
    MeasurementListView(MeasureOverlay* overlay, Clipboard* clipboard, QWidget* parent = nullptr);

    QTableWidget* table() const { return _table; }
    QPushButton* copyButton() const { return _copy; }
    QPushButton* exportButton() const { return _export; }
    QPushButton* deleteButton() const { return _delete; }
    QPushButton* clearButton() const { return _clear; }

    // Writes the CSV (atomically); the file system's reason when it could not.
    std::optional<QString> exportTo(const QString& path) const;

signals:
    // What an export or a copy did, for the page's message line.
    void message(const QString& text);

private:
    void _rebuild();
    void _chooseExportFile();

    QPointer<MeasureOverlay> _overlay;
    Clipboard* _clipboard;
    QTableWidget* _table = nullptr;
    QPushButton* _copy = nullptr;
    QPushButton* _export = nullptr;
    QPushButton* _delete = nullptr;
    QPushButton* _clear = nullptr;
    QList<qsizetype> _rowShape; // table row → shape index
    bool _rebuilding = false;
};

} // namespace ivro
