/*
 * Builds a column of tool buttons and keeps them in step with a view transform and a camera
 * source. Each notification from either one runs _render, which rewrites every button's tooltip,
 * selection and action from the current values, so clicks change the model and leave the buttons
 * alone. The glyph array, the row array and the Tool enum are matched by index: adding or moving a
 * tool means changing all three in the same order.
 */
#include "features/camera/live_view_tools_bar.h"

#include "core/support/tasks.h"
#include "features/chrome/chrome_scale_watcher.h"
#include "features/chrome/chrome_snack_bar.h"
#include "features/chrome/chrome_square_button.h"
#include "features/chrome/chrome_style.h"

#include <QVBoxLayout>

#include <cmath>

namespace ivro {

namespace {
// Nine buttons of 48, each followed by a gap of 8, make the 504 of naturalLogicalHeight; changing
// either number means changing that constant too.
constexpr double kSide = 48;
constexpr double kGlyph = 24;
constexpr double kGap = 8;
constexpr auto kHintDuration = std::chrono::seconds(4);
} // namespace

LiveViewToolsBar::LiveViewToolsBar(LiveViewTransform* transform, CameraSource* source, QWidget* parent)
    : QWidget(parent), _transform(transform), _source(source) {
    setAttribute(Qt::WA_NoSystemBackground);
    _layout = new QVBoxLayout(this);
    _layout->setContentsMargins(0, 0, 0, 0);
    const ChromeGlyph glyphs[toolCount] = {
        ChromeGlyph::rotateRight, ChromeGlyph::rotateLeft, ChromeGlyph::flip,
        ChromeGlyph::flip,        ChromeGlyph::zoomOut,    ChromeGlyph::zoomIn,
        ChromeGlyph::cover,       ChromeGlyph::snowflake,  ChromeGlyph::reset};
    for (int i = 0; i < toolCount; ++i) {
        auto* button = new ChromeSquareButton(this);
        button->setObjectName(QStringLiteral("liveTool%1").arg(i));
        button->setSide(kSide);
        button->setGlyphSize(kGlyph);
        button->setGlyph(glyphs[i]);
        button->setColor(ChromeStyle::accent());
        _layout->addWidget(button, 0, Qt::AlignHCenter);
        _buttons.push_back(button);
    }
    // Both flip tools use the same glyph; a quarter turn makes this one show the vertical
    // direction.
    _buttons[flipVertical]->setGlyphQuarterTurns(1);
    // Takes up spare height, so the buttons stay together at the top.
    _layout->addStretch(1);
    new ChromeScaleWatcher(this, [this] { _relayout(); });
    if (_transform)
        _transformObserver = _transform->addObserver([this] { _render(); });
    if (_source)
        _sourceObserver = _source->addObserver([this] { _render(); });
    _relayout();
    _render();
}

LiveViewToolsBar::~LiveViewToolsBar() {
    // The observers capture this and must be removed while their subject still exists; a subject
    // destroyed earlier has left its pointer null.
    if (_transform)
        _transform->removeObserver(_transformObserver);
    if (_source)
        _source->removeObserver(_sourceObserver);
}

QString LiveViewToolsBar::_scaleLabel(double scale) {
    // Whole numbers lose their decimals and others show two: 3.0 gives "3×" and 2.5 gives "2.50×".
    if (scale == std::floor(scale))
        return QString::number(qint64(scale)) + QStringLiteral("×");
    return QString::number(scale, 'f', 2) + QStringLiteral("×");
}

QSize LiveViewToolsBar::sizeHint() const {
    const double s = ChromeStyle::scaleOf(this);
    // At chrome scale 1.5 this is 72 by 756.
    return QSize(qCeil(kSide * s), qCeil(naturalLogicalHeight * s));
}

void LiveViewToolsBar::_relayout() {
    const double s = ChromeStyle::scaleOf(this);
    _layout->setSpacing(qRound(kGap * s));
    // Spacing falls only between buttons, so the bottom margin supplies the gap after the last
    // one.
    _layout->setContentsMargins(0, 0, 0, qRound(kGap * s));
    updateGeometry();
}

void LiveViewToolsBar::_render() {
    LiveViewTransform* t = _transform;
    if (!t)
        return;
    QPointer<LiveViewToolsBar> self(this);
    // Every action reads the transform afresh: the bar may outlive neither.
    auto on = [self](auto op) -> ChromeAction {
        // The checks run at click time, because a button can keep its action after the transform
        // has gone. Passing the bar to op instead of a captured transform makes each click use the
        // current pointer. Freezing also goes through this check, so it too needs a live
        // transform.
        return [self, op] {
            if (self && self->_transform)
                op(*self);
        };
    };
    struct Row {
        QString tooltip;
        ChromeAction action;
        bool selected;
        bool enabled;
    };
    // Freezing is offered only while the source is live; without a source it is both unselected
    // and disabled.
    const bool live = _source && _source->isLive();
    const Row rows[toolCount] = {
        {QStringLiteral("Rotate clockwise"), on([](auto& b) { b._transform->rotateClockwise(); }), false,
         true},
        {QStringLiteral("Rotate anticlockwise"), on([](auto& b) { b._transform->rotateAnticlockwise(); }),
         false, true},
        {QStringLiteral("Flip horizontal"), on([](auto& b) { b._transform->toggleFlipX(); }), t->flipX(),
         true},
        {QStringLiteral("Flip vertical"), on([](auto& b) { b._transform->toggleFlipY(); }), t->flipY(), true},
        {QStringLiteral("Zoom out"), on([](auto& b) { b._transform->zoomOut(); }), false, t->canZoomOut()},
        {QStringLiteral("Zoom in (") + _scaleLabel(t->scale()) + QStringLiteral(")"),
         on([](auto& b) { b._transform->zoomIn(); }), false, t->canZoomIn()},
        {QStringLiteral("Cover region"), on([](auto& b) { b._toggleCoverMode(); }), t->coverMode(), true},
        {QStringLiteral("Freeze frame"), on([](auto& b) { b._toggleFreeze(); }),
         _source && _source->isFrozen(), live},
        {QStringLiteral("Reset view"), on([](auto& b) { b._transform->reset(); }), false, !t->isDefault()},
    };
    for (int i = 0; i < toolCount; ++i) {
        ChromeSquareButton* button = _buttons[i];
        button->setToolTip(rows[i].tooltip);
        button->setAccessibleName(rows[i].tooltip);
        button->setSelected(rows[i].selected);
        // An empty action is how a button learns it is disabled; no separate flag is passed. At
        // the largest zoom, for instance, "Zoom in" gets none.
        button->setAction(rows[i].enabled ? rows[i].action : ChromeAction{});
    }
}

void LiveViewToolsBar::_toggleFreeze() {
    if (!_source)
        return;
    // Read before the request, since the same value decides both what is asked and whether the
    // hint appears. The outcome is not awaited, so the hint follows the request, not its
    // completion.
    const bool freezing = !_source->isFrozen();
    spawn(_source->setFrozen(freezing), "freeze frame");
    if (freezing)
        showChromeSnackBar(this, QStringLiteral("Live feed frozen — tap Freeze frame again to resume."),
                           kHintDuration);
}

void LiveViewToolsBar::_toggleCoverMode() {
    // Must be read before toggling, which flips the mode and runs _render through the observer
    // before it returns. The transform is used unchecked because the button's action has just
    // tested it.
    const bool wasOff = !_transform->coverMode();
    _transform->toggleCoverMode();
    if (wasOff)
        showChromeSnackBar(this, QStringLiteral("Drag on the screen to cover a region."), kHintDuration);
}

} // namespace ivro
