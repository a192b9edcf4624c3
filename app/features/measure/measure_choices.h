#pragma once

#include <QObject>
#include <QPointer>

#include <memory>

class QCheckBox;

namespace ivro {

class AppSettings;
struct MeasureOverlayChoices;
class MeasureOverlay;
struct MeasureScene;

// Keeps how the user set up the live page's overlay (reticle, scale bar, the
// unit values read in, burning overlays into photos) from one run to the
// next: what `settings` holds is put on the overlay and the box at once, and
// every later change is stored. Shapes and the calibration are not its
// business. Lives as long as the overlay it watches; UI thread.
class MeasureChoicesKeeper : public QObject {
    Q_OBJECT
public:
    MeasureChoicesKeeper(MeasureOverlay* overlay, QCheckBox* burn, std::shared_ptr<AppSettings> settings);

    // The choices a scene and the box show (every part set).
    static MeasureOverlayChoices choicesOf(const MeasureScene& scene, bool burn);

private:
    void _restore();
    void _store();

    QPointer<MeasureOverlay> _overlay;
    QPointer<QCheckBox> _burn;
    std::shared_ptr<AppSettings> _settings;
    bool _restoring = false;
};

} // namespace ivro
