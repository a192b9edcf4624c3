/*
 * Forwards captures to whichever inner source is active and ties the photo push to the encrypted
 * link. Recording, photo and freeze calls pass a small lambda to _delegate() or _delegateFile(),
 * which run it on the active source and notify observers once it finishes; with no active source
 * they only notify. Separately, a change reported by the active source reaches _onActiveChanged(),
 * which starts or stops the photo push by transport and liveness.
 */
#include "core/camera/scope_wifi_camera_source.h"

#include "core/encrypted/encrypted_photo_push_client.h"
#include "core/support/await_signal.h"
#include "core/support/errors.h"
#include "core/support/shared_qobject.h"
#include "core/support/spawn.h"

namespace ivro {

using std::chrono::milliseconds;

// Captures: photos, recordings and freezing go to the active inner source; the
// encrypted scope's shutter photos come through the photo push.

QCoro::Task<> ScopeWifiCameraSource::_stopPhotoPushIfRunning() {
    auto self = shared_from_this();
    if (_photoPushClient->isRunning())
        co_await _photoPushClient->stop();
}

// Runs as the active source's observer callback, and is also called directly after a gate check
// that had stopped the photo push, so repeating it must do no harm.
void ScopeWifiCameraSource::_onActiveChanged() {
    if (isDisposed())
        return;
    if (_activeTransport == ScopeWifiTransport::encrypted && isLive())
        _maybeStartPhotoPush();
    else
        _maybeStopPhotoPush();
    _emit();
}

void ScopeWifiCameraSource::_maybeStartPhotoPush() {
    if (isDisposed() || _activeTransport != ScopeWifiTransport::encrypted || !isLive() ||
        _photoPushClient->isRunning())
        return;
    _photoPushClient->configure(_host);
    std::weak_ptr<ScopeWifiCameraSource> weak = weak_from_this();
    // The wait ends early when the run ends or the source goes: a program that
    // quits right after must not leave this frame waiting on a timer.
    spawn(
        [](std::weak_ptr<ScopeWifiCameraSource> weak, Waker* waker, milliseconds delay) -> QCoro::Task<> {
            const bool woken = co_await awaitSignal(waker, &Waker::woken, delay);
            if (woken)
                co_return;
            // The state is checked again because the delay gives the source time to go, change
            // transport, drop or start the client. Several changes within one delay each spawn a
            // wait; the isRunning() check ends the later ones if an earlier one has the client
            // running.
            auto self = weak.lock();
            if (!self || self->isDisposed() || self->_activeTransport != ScopeWifiTransport::encrypted ||
                !self->isLive() || self->_photoPushClient->isRunning())
                co_return;
            co_await self->_photoPushClient->start();
        }(weak, &_loopWaker, _options.timings.photoPushDelay),
        "photo push start");
}

void ScopeWifiCameraSource::_maybeStopPhotoPush() {
    if (_photoPushClient->isRunning())
        spawn(_photoPushClient->stop(), "photo push stop");
}

QCoro::Task<> ScopeWifiCameraSource::_delegate(std::function<QCoro::Task<>(CameraSource&)> operation) {
    auto self = shared_from_this();
    // The local shared_ptr keeps the inner source alive through the await, since a teardown may
    // clear _active while the operation is suspended.
    if (const std::shared_ptr<CameraSource> active = _active)
        co_await operation(*active);
    _emit();
}

// Works like _delegate() but carries the file path back; the result stays nullopt when no source
// is active.
QCoro::Task<std::optional<QString>> ScopeWifiCameraSource::_delegateFile(
    std::function<QCoro::Task<std::optional<QString>>(CameraSource&)> operation) {
    auto self = shared_from_this();
    std::optional<QString> path;
    if (const std::shared_ptr<CameraSource> active = _active)
        path = co_await operation(*active);
    _emit();
    co_return path;
}

QCoro::Task<> ScopeWifiCameraSource::startRecording() {
    return _delegate([](CameraSource& active) { return active.startRecording(); });
}

QCoro::Task<std::optional<QString>> ScopeWifiCameraSource::stopRecording() {
    return _delegateFile([](CameraSource& active) { return active.stopRecording(); });
}

QCoro::Task<> ScopeWifiCameraSource::pauseRecording() {
    return _delegate([](CameraSource& active) { return active.pauseRecording(); });
}

QCoro::Task<> ScopeWifiCameraSource::resumeRecording() {
    return _delegate([](CameraSource& active) { return active.resumeRecording(); });
}

QCoro::Task<std::optional<QString>>
ScopeWifiCameraSource::capturePhotoInFormat(std::optional<LiveViewTransformSnapshot> snapshot,
                                            PhotoOutput output) {
    return _delegateFile(
        [snapshot, output](CameraSource& active) { return active.capturePhotoInFormat(snapshot, output); });
}

QCoro::Task<> ScopeWifiCameraSource::setFrozen(bool frozen) {
    return _delegate([frozen](CameraSource& active) { return active.setFrozen(frozen); });
}

QString ScopeWifiCameraSource::previewEmptyText() const {
    return _active ? _active->previewEmptyText() : QStringLiteral("Detecting Ivro-Scope Encrypted / Legacy…");
}

} // namespace ivro
