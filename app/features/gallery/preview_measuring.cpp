/*
 * Runs the measuring tools over the photo a preview page shows. The tools object is itself the
 * open or closed state: setOpen builds it on the current photo and drops it again, and both the
 * button and a page turn go through there. The store and the clipboard live here and are lent to
 * the tools. layout decides from the page's current item and size whether the button shows and
 * where the panel goes.
 */
#include "features/gallery/preview_measuring.h"

#include "features/chrome/chrome_snack_bar.h"
#include "features/chrome/chrome_square_button.h"
#include "features/chrome/chrome_style.h"
#include "features/gallery/media_preview_page.h"
#include "features/gallery/preview_pager.h"
#include "features/gallery/zoomable_photo.h"
#include "features/measure/photo_measure_tools.h"

namespace ivro {

PreviewMeasuring::PreviewMeasuring(MediaPreviewPage* page, std::function<QString()> configFolder)
    : QObject(page), _page(page), _store(std::move(configFolder)) {
    _store.load();
    // Guarded, so a click that comes after this object is gone does nothing.
    QPointer<PreviewMeasuring> self(this);
    _button = new ChromeSquareButton(ChromeGlyph::ruler, QStringLiteral("Measure"), ChromeAction([self] {
                                         if (self)
                                             self->setOpen(!self->isOpen());
                                     }));
    _button->setObjectName(QStringLiteral("measureButton"));
    // The shapes were the photo's: another page ends measuring.
    connect(page->pager(), &PreviewPager::pageChanged, this, [this] { setOpen(false); });
    connect(this, &PreviewMeasuring::message, page,
            [page](const QString& text) { showChromeSnackBar(page, text); });
}

// Defined here because the header only declares PhotoMeasureTools, and unique_ptr needs the full
// type to delete it. _tools is the last member, so it is destroyed before the store and clipboard
// it points to.
PreviewMeasuring::~PreviewMeasuring() = default;

void PreviewMeasuring::setOpen(bool open) {
    if (open == isOpen())
        return;
    if (!open) {
        _tools.reset();
        _button->setToolTip(QStringLiteral("Measure"));
        return;
    }
    // Null while a video is shown or no page is built; measuring then stays closed.
    ZoomablePhoto* photo = _page ? qobject_cast<ZoomablePhoto*>(_page->currentPageWidget()) : nullptr;
    if (!photo || !_page)
        return;
    // The pager deletes pages that leave the view; the rectangle is empty from then on.
    QPointer<ZoomablePhoto> shown(photo);
    _tools = std::make_unique<PhotoMeasureTools>(
        photo, [shown] { return shown ? shown->pictureRect() : QRectF(); }, &_store, &_clipboard, _page);
    // Owned here, not by the page: it goes when measuring ends.
    _tools->setParent(nullptr);
    connect(_tools.get(), &PhotoMeasureTools::message, this, &PreviewMeasuring::message);
    connect(photo, &ZoomablePhoto::pictureChanged, _tools->measureLayer(), qOverload<>(&QWidget::update));
    _tools->setPhoto(photo->file());
    if (!_store.loadMessage().isEmpty())
        emit message(_store.loadMessage());
    _tools->workspace()->show();
    _button->setToolTip(QStringLiteral("Close measuring"));
    layout(_page->height());
}

void PreviewMeasuring::layout(int bottom) {
    if (!_page)
        return;
    const auto& items = _page->items();
    const int index = _page->index();
    _button->setVisible(index >= 0 && index < int(items.size()) &&
                        items[size_t(index)].kind == MediaKind::photo);
    if (!_tools)
        return;
    const double s = ChromeStyle::scaleOf(_page);
    // At scale 1 a page 1000 wide gets a panel of 340 at x 644, and one 600 wide a panel of 300.
    const int width = std::min(qRound(340 * s), _page->width() / 2);
    const int top = qRound(24 * s);
    _tools->workspace()->setGeometry(_page->width() - width - qRound(16 * s), top, width,
                                     std::max(0, bottom - top - qRound(16 * s)));
    _tools->workspace()->raise();
    _tools->measureLayer()->setCoveredMargins(QMargins(0, 0, width + qRound(16 * s), 0));
}

} // namespace ivro
