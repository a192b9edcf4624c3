#pragma once

#include <QPointF>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <map>

class QVariantAnimation;

namespace ivro {

// A horizontal pager: one full-width page per index, the neighbours beside it.
// Only the pages that show (at most two while turning, one at rest) exist; a
// page's widget is built when it comes into view and deleted when it leaves.
// A sideways drag turns pages unless locked; a press released without a drag is
// reported as a tap. Pages that do not take the mouse pass it on to the pager.
class PreviewPager : public QWidget {
    Q_OBJECT
public:
    using PageBuilder = std::function<QWidget*(int index, QWidget* parent)>;

    explicit PreviewPager(QWidget* parent = nullptr);

    void setPageBuilder(PageBuilder builder);
    // The number of pages; rebuilds every page that shows.
    void reset(int count, int index);
    int count() const { return _count; }

    // The page nearest to the current scroll position.
    int currentPage() const;
    double position() const { return _position; }
    bool isTurning() const;
    // The widget of page `index` when it shows, else none.
    QWidget* pageWidget(int index) const;

    // Turns to `index` over `duration`, from wherever the pager is now.
    void animateToPage(int index, int durationMs = turnMilliseconds);
    void jumpToPage(int index);

    // While locked, drags do not turn pages (taps still come through).
    void setLocked(bool locked) { _locked = locked; }
    bool isLocked() const { return _locked; }

    static constexpr int turnMilliseconds = 200;

signals:
    // The page nearest to the scroll position changed (also mid-turn).
    void pageChanged(int index);
    void tapped(QPointF position);
    // A press that moved up or down rather than sideways: the item is being
    // dragged out of the program (sideways drags turn the pages).
    void dragOutStarted();

protected:
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void _setPosition(double position);
    void _layoutPages();
    void _settle(double velocityPagesPerSecond);
    static void _discard(QWidget* page);

    PageBuilder _builder;
    int _count = 0;
    double _position = 0;
    int _reportedPage = 0;
    std::map<int, QPointer<QWidget>> _pages;
    QVariantAnimation* _turn;
    bool _locked = false;

    bool _pressed = false;
    bool _dragging = false;
    QPointF _pressPos;
    double _pressPosition = 0;
    QPointF _lastPos;
    qint64 _lastMoveMs = 0;
    double _velocity = 0; // pages per second, positive towards later pages
};

} // namespace ivro
