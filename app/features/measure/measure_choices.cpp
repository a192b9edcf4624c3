/*
 * Carries the overlay's set-up between the running page and the saved settings. The constructor
 * first restores, then listens, so a change to the overlay or the box leads to _store. That builds
 * a full set of choices with choicesOf and writes it if it differs from the saved one. Enum values
 * travel as text keys.
 */
#include "features/measure/measure_choices.h"

#include "core/platform/app_settings.h"
#include "features/measure/measure_overlay.h"

#include <QCheckBox>

#include <array>

namespace ivro {

namespace {

// These keys are what ends up in the settings. Renaming one makes a corner saved under the old key
// unknown, and the overlay then keeps the corner it has.
constexpr std::array<std::pair<ScaleBarCorner, const char*>, 4> kCorners{{
    {ScaleBarCorner::bottomRight, "bottomRight"},
    {ScaleBarCorner::bottomLeft, "bottomLeft"},
    {ScaleBarCorner::topRight, "topRight"},
    {ScaleBarCorner::topLeft, "topLeft"},
}};

QString cornerKey(ScaleBarCorner corner) {
    for (const auto& [value, key] : kCorners) {
        if (value == corner)
            return QString::fromLatin1(key);
    }
    return {};
}

std::optional<ScaleBarCorner> cornerFromKey(const QString& text) {
    for (const auto& [value, key] : kCorners) {
        if (text == QLatin1String(key))
            return value;
    }
    return std::nullopt;
}

} // namespace

MeasureChoicesKeeper::MeasureChoicesKeeper(MeasureOverlay* overlay, QCheckBox* burn,
                                           std::shared_ptr<AppSettings> settings)
    : QObject(overlay), _overlay(overlay), _burn(burn), _settings(std::move(settings)) {
    // Without settings or an overlay nothing is connected, so _store can use _settings without
    // testing it.
    if (!_settings || !_overlay)
        return;
    _restore();
    // The overlay changes with every shape drawn; _store writes only what differs.
    connect(_overlay, &MeasureOverlay::changed, this, &MeasureChoicesKeeper::_store);
    if (_burn)
        connect(_burn, &QCheckBox::toggled, this, &MeasureChoicesKeeper::_store);
}

MeasureOverlayChoices MeasureChoicesKeeper::choicesOf(const MeasureScene& scene, bool burn) {
    const ReticleSettings& r = scene.reticle;
    return {r.crosshair,
            r.grid,
            r.circles,
            r.spacing,
            lengthUnitKey(r.spacingUnit),
            r.colour.name(QColor::HexRgb),
            scene.scaleBar.shown,
            cornerKey(scene.scaleBar.corner),
            lengthUnitKey(scene.scale.unit),
            burn};
}

// Starts from the overlay's current values and replaces those for which a usable choice was saved,
// so a missing or unknown entry leaves the present value standing.
void MeasureChoicesKeeper::_restore() {
    const MeasureOverlayChoices kept = _settings->measureOverlay();
    const MeasureScene& scene = _overlay->scene();
    ReticleSettings reticle = scene.reticle;
    reticle.crosshair = kept.crosshair.value_or(reticle.crosshair);
    reticle.grid = kept.grid.value_or(reticle.grid);
    reticle.circles = kept.circles.value_or(reticle.circles);
    // A saved spacing of zero or less is passed over, as is a colour name that QColor cannot read.
    if (kept.spacing && *kept.spacing > 0)
        reticle.spacing = *kept.spacing;
    if (const auto unit = lengthUnitFromKey(kept.spacingUnit.value_or(QString())))
        reticle.spacingUnit = *unit;
    if (const QColor colour(kept.colour.value_or(QString())); colour.isValid())
        reticle.colour = colour;
    ScaleBarSettings scaleBar = scene.scaleBar;
    scaleBar.shown = kept.scaleBar.value_or(scaleBar.shown);
    scaleBar.corner = cornerFromKey(kept.scaleBarCorner.value_or(QString())).value_or(scaleBar.corner);
    MeasureScale scale = scene.scale;
    scale.unit = lengthUnitFromKey(kept.unit.value_or(QString())).value_or(scale.unit);

    // The flag makes _store return at once, so a change signalled between these setters cannot
    // write a half-restored state over the saved one.
    _restoring = true;
    _overlay->setReticle(reticle);
    _overlay->setScaleBar(scaleBar);
    _overlay->setScale(scale);
    // Unlike the other choices, a missing one here does not keep the present state: the box is
    // unticked.
    if (_burn)
        _burn->setChecked(kept.burnIntoPhotos.value_or(false));
    _restoring = false;
}

// The comparison matters because drawing a shape also ends up here, with choices equal to the
// saved ones. A missing box is stored as burning switched off.
void MeasureChoicesKeeper::_store() {
    if (_restoring || !_overlay)
        return;
    const MeasureOverlayChoices now = choicesOf(_overlay->scene(), _burn && _burn->isChecked());
    if (now != _settings->measureOverlay())
        _settings->setMeasureOverlay(now);
}

} // namespace ivro
