#pragma once

#include "core/encrypted/encrypted_wifi_settings.h"
#include "core/netcam/network_camera_http_access.h"
#include "core/platform/usb_camera.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QString>

#include <optional>

namespace ivro {

// What a source whose device may refuse video until its factory Wi-Fi password
// is replaced offers the password setup flow (CameraSource::passwordSetup()).
class WifiPasswordSetup {
public:
    virtual ~WifiPasswordSetup() = default;

    // The latest probe outcome (ssid, masked summary); none before one answered.
    virtual const std::optional<EncryptedWifiProbeResult>& lastProbeResult() const = 0;
    // Never fails: the result and the source's statusMessage() say how far it got.
    virtual QCoro::Task<EncryptedWifiPasswordApplyResult> applyWifiPassword(QString password) = 0;
    // Whether the source picks the session up itself once the user has rejoined
    // the device's network by hand (resumeAfterManualRejoin); otherwise whoever
    // runs the source stops and starts it again.
    virtual bool resumesAfterManualRejoin() const { return false; }
    virtual QCoro::Task<> resumeAfterManualRejoin() { co_return; }
};

// The name to show for a camera: without a trailing " (0x…)" number and then
// without a trailing "(…usb#…)" device path, trimmed.
QString usbCameraDisplayName(const QString& name);

// The camera selector's side of a source that can open one of several cameras
// (CameraSource::cameraChoice()).
class CameraChoice {
public:
    virtual ~CameraChoice() = default;

    virtual QCoro::Task<> refreshCameras() = 0;
    virtual QList<UsbCameraDescription> cameras() const = 0;
    virtual std::optional<UsbCameraDescription> selectedCamera() const = 0;
    // Ignored while previewing: the camera cannot change under an open preview.
    virtual void selectCamera(const UsbCameraDescription& camera) = 0;
};

// What a source whose camera presented a certificate the usual checks refuse
// offers the user (CameraSource::certificateTrust()): to trust that one
// certificate at that one address, and connect again.
class CertificateTrust {
public:
    virtual ~CertificateTrust() = default;
    // The certificate the last attempt refused; none when that was not why.
    virtual std::optional<UntrustedCertificate> untrustedCertificate() const = 0;
    virtual QCoro::Task<> trustCertificate() = 0;
};

} // namespace ivro
