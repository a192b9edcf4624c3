/*
 * Shows one tab's photos and videos as a scrolling grid of square tiles. The model holds the items
 * and finds a row by file, the delegate paints a tile, and the grid widget owns both along with a
 * list view and a scroll bar of its own. Painting is what asks the loader for a picture, so a tile
 * drawn without one shows an icon until refreshTile has it drawn again. Sizes flow from _relayout,
 * which has to run before tiles are painted at a new size, since it sets the delegate's geometry,
 * the view's grid and the loader's decode width together.
 */
#include "features/gallery/media_grid.h"

#include "features/chrome/chrome_glyphs.h"
#include "features/chrome/chrome_style.h"
#include "features/gallery/gallery_tile_loader.h"
#include "features/gallery/media_mime_data.h"

#include <QGuiApplication>
#include <QPainter>
#include <QPainterPath>
#include <QResizeEvent>
#include <QScrollBar>
#include <QTimer>

#include <cmath>

namespace ivro {

namespace {
// Sizes at scale 1. The painting and layout code multiplies them by the current scale, so a radius
// of 12 is drawn as 18 at scale 1.5.
constexpr double tileRadius = 12;
constexpr double iconSize = 32;
constexpr double badgeSize = 18;
constexpr double badgeInset = 4;
constexpr double scrollBarWidth = 6;
// About one frame: decodes that land within it share one redraw.
constexpr int refreshMs = 16;

// Both colours are translucent black, so whatever lies behind the grid shows through. An alpha of
// 18 out of 255 is about 7 percent.
const QColor tileGround(0, 0, 0, 18);
const QColor iconColor(0, 0, 0, 105);

// The radius is in whole pixels and is half the bar's width, which makes the handle's ends round.
// The arrow and page areas are blanked so that only the handle is visible.
QString scrollBarStyle(int radius) {
    return QStringLiteral(
               "QScrollBar:vertical { background: transparent; border: none; margin: 0; }"
               "QScrollBar::handle:vertical { background: rgba(0, 0, 0, 64); border-radius: %1px; "
               "min-height: 24px; }"
               "QScrollBar::add-line:vertical, QScrollBar::sub-line:vertical { height: 0; border: none; }"
               "QScrollBar::add-page:vertical, QScrollBar::sub-page:vertical { background: none; }")
        .arg(radius);
}
} // namespace

// ---------------------------------------------------------------------------

void MediaGridModel::setItems(std::vector<MediaItem> items) {
    // The file lookup is rebuilt inside the reset, so a view that asks again after endResetModel
    // finds rows and items in step. Indexes handed out before the reset are no longer valid.
    beginResetModel();
    _items = std::move(items);
    _rows.clear();
    _rows.reserve(qsizetype(_items.size()));
    // If two items had the same file, the later row would win, because insert replaces an existing
    // value.
    for (size_t i = 0; i < _items.size(); ++i)
        _rows.insert(_items[i].file, int(i));
    endResetModel();
}

// The list is flat: an item has no children, so a valid parent reports no rows.
int MediaGridModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : int(_items.size());
}

QVariant MediaGridModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= int(_items.size()))
        return {};
    const MediaItem& item = _items[size_t(index.row())];
    // Only text is served here. The picture comes from the delegate, which reads the item itself
    // through itemAt.
    if (role == Qt::DisplayRole || role == Qt::ToolTipRole || role == Qt::AccessibleTextRole)
        return item.name();
    return {};
}

Qt::ItemFlags MediaGridModel::flags(const QModelIndex& index) const {
    return index.isValid() ? Qt::ItemIsEnabled | Qt::ItemIsDragEnabled : Qt::NoItemFlags;
}

QStringList MediaGridModel::mimeTypes() const {
    return mediaMimeTypes();
}

// Only the first index that is valid and in range is carried, which is enough because the view
// selects a single tile. The result is a new object that the caller owns, or null when no index
// fits.
QMimeData* MediaGridModel::mimeData(const QModelIndexList& indexes) const {
    for (const QModelIndex& index : indexes) {
        if (index.isValid() && index.row() < int(_items.size()))
            return mediaMimeData(_items[size_t(index.row())]);
    }
    return nullptr;
}

// ---------------------------------------------------------------------------

MediaTileDelegate::MediaTileDelegate(GalleryTileLoader* loader, QObject* parent)
    : QStyledItemDelegate(parent), _loader(loader) {}

// The sizes are kept at 1 or more, so a grid that has no width yet never gives an empty cell or
// tile.
void MediaTileDelegate::setGeometry(int pitch, double cellSide, double scale) {
    _pitch = std::max(1, pitch);
    _cellSide = std::max(1.0, cellSide);
    _scale = scale;
}

// The hint equals the view's grid size set in _relayout, so item and grid cell have the same
// extent.
QSize MediaTileDelegate::sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const {
    return {_pitch, _pitch};
}

void MediaTileDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                              const QModelIndex& index) const {
    // The delegate needs the whole item, not just its roles, so it draws only for this model type.
    // A proxy model in between would leave the tiles blank.
    const auto* model = qobject_cast<const MediaGridModel*>(index.model());
    if (!model || index.row() >= model->rowCount())
        return;
    const MediaItem& item = model->itemAt(index.row());
    const double s = _scale;
    const QRectF cell(option.rect);
    // The tile is centred in its cell, which leaves half the spacing on each side. With a pitch of
    // 126 and a side of 118, that is 4 pixels all round.
    const QRectF tile(cell.center() - QPointF(_cellSide / 2, _cellSide / 2), QSizeF(_cellSide, _cellSide));

    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setRenderHint(QPainter::SmoothPixmapTransform);
    QPainterPath shape;
    shape.addRoundedRect(tile, tileRadius * s, tileRadius * s);
    painter->fillPath(shape, tileGround);

    // Besides returning the picture, this call queues its decode when it is not there yet. It must
    // stay in paint, since that is what limits loading to tiles that are drawn.
    const QImage picture = _loader->picture(item);
    if (!picture.isNull()) {
        // The whole picture stays visible: one of 400 by 300 in a tile of 120 becomes 120 by 90,
        // with 15 pixels of the ground above and below.
        const QSizeF fitted = QSizeF(picture.size()).scaled(tile.size(), Qt::KeepAspectRatio);
        // The inner save and restore confine the clip to the picture, so the badge and the focus
        // outline drawn later are not cut by it.
        painter->save();
        painter->setClipPath(shape);
        painter->drawImage(QRectF(tile.center() - QPointF(fitted.width() / 2, fitted.height() / 2), fitted),
                           picture);
        painter->restore();
    } else {
        const ChromeGlyph icon =
            item.kind == MediaKind::video ? ChromeGlyph::videoCamera : ChromeGlyph::photo;
        ChromeGlyphs::paint(*painter, icon, tile, iconSize * s, iconColor);
    }

    if (item.kind == MediaKind::video) {
        const double side = badgeSize * s;
        // The badge sits in the lower right corner. At scale 1, in a tile ending at 118, it spans
        // 96 to 114 on both axes.
        const QRectF badge(tile.right() - badgeInset * s - side, tile.bottom() - badgeInset * s - side, side,
                           side);
        // A soft dark copy under the white badge keeps it visible on light pictures.
        ChromeGlyphs::paint(*painter, ChromeGlyph::play, badge.translated(0, 0.75 * s), side,
                            QColor(0, 0, 0, 90));
        ChromeGlyphs::paint(*painter, ChromeGlyph::play, badge, side, Qt::white);
    }
    // The tile the keyboard is on (arrows move it, Enter opens it).
    if (option.state & QStyle::State_HasFocus) {
        painter->setPen(QPen(ChromeStyle::accent(), 3 * s));
        // The pen is centred on the tile's edge, so half of the outline lies outside the tile, in
        // the spacing.
        painter->drawPath(shape);
    }
    painter->restore();
}

// ---------------------------------------------------------------------------

MediaGrid::MediaGrid(GalleryTileLoader* loader, QWidget* parent)
    : QWidget(parent), _loader(loader), _model(new MediaGridModel(this)),
      _delegate(new MediaTileDelegate(loader, this)), _view(new QListView(this)),
      _scrollBar(new QScrollBar(Qt::Vertical, this)), _refreshTimer(new QTimer(this)) {
    _refreshTimer->setSingleShot(true);
    _refreshTimer->setInterval(refreshMs);
    connect(_refreshTimer, &QTimer::timeout, this, &MediaGrid::_flushRefresh);
    setObjectName(QStringLiteral("galleryGrid"));
    setAttribute(Qt::WA_NoSystemBackground);

    _view->setObjectName(QStringLiteral("galleryGridView"));
    _view->setModel(_model);
    _view->setItemDelegate(_delegate);
    _view->setViewMode(QListView::IconMode);
    _view->setMovement(QListView::Static);
    _view->setResizeMode(QListView::Adjust);
    _view->setFlow(QListView::LeftToRight);
    _view->setWrapping(true);
    _view->setUniformItemSizes(true);
    _view->setSpacing(0);
    // A drag takes the selected tile; nothing is drawn as selected.
    _view->setSelectionMode(QAbstractItemView::SingleSelection);
    _view->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // Static movement above also turns dragging off in QListView, so dragging has to be enabled
    // after setMovement.
    _view->setDragEnabled(true);
    _view->setDragDropMode(QAbstractItemView::DragOnly);
    _view->setDefaultDropAction(Qt::CopyAction);
    _view->setFocusPolicy(Qt::StrongFocus);
    // Focus given to the grid goes to the view, which handles the arrow keys.
    setFocusProxy(_view);
    _view->setFrameShape(QFrame::NoFrame);
    _view->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    _view->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The view's own bar is hidden but still holds the scroll range and position. The slim bar
    // beside it mirrors that state.
    _view->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    _view->setAttribute(Qt::WA_NoSystemBackground);
    _view->viewport()->setAutoFillBackground(false);
    _view->viewport()->setCursor(Qt::PointingHandCursor);
    _view->setStyleSheet(QStringLiteral("QListView { background: transparent; border: none; }"));

    _scrollBar->setObjectName(QStringLiteral("galleryScrollBar"));
    QScrollBar* inner = _view->verticalScrollBar();
    connect(inner, &QScrollBar::rangeChanged, this, [this] { _syncScrollBar(); });
    // The two bars drive each other. This does not loop, because setValue with an unchanged value
    // emits nothing.
    connect(inner, &QScrollBar::valueChanged, _scrollBar, &QScrollBar::setValue);
    connect(_scrollBar, &QScrollBar::valueChanged, inner, &QScrollBar::setValue);

    const auto activate = [this](const QModelIndex& index) {
        if (index.isValid() && index.row() < _model->rowCount())
            emit itemActivated(_model->itemAt(index.row()));
    };
    connect(_view, &QListView::clicked, this, activate);
    // Enter on the tile the arrows moved to; a click is already `clicked`.
    connect(_view, &QListView::activated, this, [this, activate](const QModelIndex& index) {
        if (!(QGuiApplication::mouseButtons() & Qt::LeftButton))
            activate(index);
    });
    // Lays out once now, so metrics() and the decode width are set before the first resize event.
    _relayout();
}

void MediaGrid::setItems(std::vector<MediaItem> items) {
    _model->setItems(std::move(items));
}

// A tile that is only partly inside the viewport counts as visible. An unknown file or a hidden
// view gives false.
bool MediaGrid::isTileVisible(const QString& file) const {
    const int row = _model->rowOf(file);
    if (row < 0 || !_view->isVisible())
        return false;
    return _view->visualRect(_model->index(row)).intersects(_view->viewport()->rect());
}

void MediaGrid::refreshTile(const QString& file) {
    const int row = _model->rowOf(file);
    if (row < 0)
        return;
    const QRect rect = _view->visualRect(_model->index(row)).intersected(_view->viewport()->rect());
    if (rect.isEmpty())
        return;
    // The dirty area is one bounding rectangle, so two tiles in opposite corners redraw everything
    // between them.
    _dirty = _dirty.united(rect);
    // A running timer is not restarted. Tiles ready at 0, 5 and 12 ms are redrawn at about 16 ms,
    // and a steady stream of them cannot keep putting the redraw off.
    if (!_refreshTimer->isActive())
        _refreshTimer->start();
}

void MediaGrid::_flushRefresh() {
    // Had the grid scrolled meanwhile, it was redrawn whole; the rectangle then
    // only redraws a little more than needed.
    _view->viewport()->update(_dirty);
    // Emptied so that the next batch starts from its own first tile; uniting with an empty
    // rectangle gives just the other one.
    _dirty = {};
}

// visualRect is relative to the viewport, which is shifted inside this widget. A row scrolled out
// above gets a negative y.
QRect MediaGrid::tileRect(int row) const {
    const QRect rect = _view->visualRect(_model->index(row));
    return rect.translated(_view->viewport()->mapTo(this, QPoint(0, 0)));
}

void MediaGrid::resizeEvent(QResizeEvent*) {
    _relayout();
}

// Recomputes everything that depends on width, scale or pixel ratio. The order matters at the end:
// the view must have laid out its items before the scroll bar copies its range.
void MediaGrid::_relayout() {
    const double s = ChromeStyle::scaleOf(this);
    const double spacing = GalleryGridMetrics::spacing * s;
    _metrics = galleryGridMetrics(width(), s, devicePixelRatioF());
    // Cells are whole pixels; the few pixels the columns leave go to both sides.
    const int pitch = std::max(1, int(std::floor(_metrics.cellSide + spacing)));
    const int total = pitch * _metrics.columns;
    // The pitch was rounded down, so the side is derived from it again instead of using the
    // metrics' value. For a cell side of 118.6 and a spacing of 8, the pitch is 126 and the tile
    // is drawn at 118.
    _delegate->setGeometry(pitch, pitch - spacing, s);
    _view->setGridSize(QSize(pitch, pitch));
    // One pixel more than the columns take: the view wraps a row as soon as a
    // cell would reach its last pixel.
    _view->setGeometry((width() - total) / 2, 0, total + 1, height());
    _loader->setTileWidthPx(_metrics.tileWidthPx);

    const double padding = GalleryGridMetrics::padding * s;
    const int barWidth = std::max(3, qRound(scrollBarWidth * s));
    _scrollBar->setStyleSheet(scrollBarStyle(barWidth / 2));
    // Centres the bar in the right padding. With a padding of 24 and a bar of 6, it starts 15
    // pixels from the right edge and has 9 free on each side.
    _scrollBar->setGeometry(width() - qRound(padding / 2 + barWidth / 2.0), 0, barWidth, height());
    _view->doItemsLayout();
    _syncScrollBar();
}

void MediaGrid::_syncScrollBar() {
    const QScrollBar* inner = _view->verticalScrollBar();
    // The range is set before the value, because a scroll bar clamps its value to the range it has
    // at that moment.
    _scrollBar->setRange(inner->minimum(), inner->maximum());
    _scrollBar->setPageStep(inner->pageStep());
    _scrollBar->setSingleStep(inner->singleStep());
    _scrollBar->setValue(inner->value());
    // When all rows fit, minimum and maximum are equal and the bar is hidden.
    _scrollBar->setVisible(inner->maximum() > inner->minimum());
    _scrollBar->raise();
}

} // namespace ivro
