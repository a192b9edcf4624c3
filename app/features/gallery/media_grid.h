#pragma once

#include "core/media/media_library.h"
#include "features/gallery/gallery_layout.h"

#include <QAbstractListModel>
#include <QHash>
#include <QListView>
#include <QStyledItemDelegate>

#include <vector>

class QScrollBar;
class QTimer;

namespace ivro {

class GalleryTileLoader;

// The items of one gallery tab, in list order (newest first).
class MediaGridModel : public QAbstractListModel {
    Q_OBJECT
public:
    using QAbstractListModel::QAbstractListModel;

    void setItems(std::vector<MediaItem> items);
    const std::vector<MediaItem>& items() const { return _items; }
    const MediaItem& itemAt(int row) const { return _items.at(size_t(row)); }
    // Row of the item with that file, or -1.
    int rowOf(const QString& file) const { return _rows.value(file, -1); }

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    // Tiles drag out as their files (and photos as pictures).
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    QStringList mimeTypes() const override;
    QMimeData* mimeData(const QModelIndexList& indexes) const override;
    Qt::DropActions supportedDragActions() const override { return Qt::CopyAction; }

private:
    std::vector<MediaItem> _items;
    QHash<QString, int> _rows;
};

// Draws one square tile: rounded corners, a faint dark ground, the picture
// scaled to fit and centred once it is decoded (the kind's icon until then or
// when there is none), and a play badge on videos.
class MediaTileDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    MediaTileDelegate(GalleryTileLoader* loader, QObject* parent);

    // Logical sizes of one grid cell (the tile plus half the spacing all round)
    // and of the scale the tile is drawn at.
    void setGeometry(int pitch, double cellSide, double scale);

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

private:
    GalleryTileLoader* _loader;
    int _pitch = 1;
    double _cellSide = 1;
    double _scale = 1;
};

// The grid of one tab: a list view in icon mode laid out by the gallery's column
// rule. Only the cells on screen are drawn, and only drawn tiles load pictures.
// Its scroll bar is a slim one inside the right padding, so showing it never
// takes width from the columns.
class MediaGrid : public QWidget {
    Q_OBJECT
public:
    MediaGrid(GalleryTileLoader* loader, QWidget* parent = nullptr);

    void setItems(std::vector<MediaItem> items);
    const std::vector<MediaItem>& items() const { return _model->items(); }
    const GalleryGridMetrics& metrics() const { return _metrics; }
    QListView* view() const { return _view; }
    // Whether the tile of `file` is on screen now.
    bool isTileVisible(const QString& file) const;
    // Redraws the tile of `file` soon if it is on screen. Tiles that finish
    // together are redrawn together: each redraw of the grid also redraws the
    // frosted backdrop behind it, which costs far more than a tile.
    void refreshTile(const QString& file);
    // The on-screen rectangle of the tile at `row`, in this widget's coordinates.
    QRect tileRect(int row) const;

signals:
    void itemActivated(const MediaItem& item);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void _relayout();
    void _syncScrollBar();
    void _flushRefresh();

    GalleryTileLoader* _loader;
    MediaGridModel* _model;
    MediaTileDelegate* _delegate;
    QListView* _view;
    QScrollBar* _scrollBar;
    QTimer* _refreshTimer;
    QRect _dirty;
    GalleryGridMetrics _metrics;
};

} // namespace ivro
