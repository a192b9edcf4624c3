#pragma once

#include <QString>

#include <optional>

namespace ivro {

// The product variant is fixed at build time (IVRO_APP_VARIANT).
enum class AppVariant { ivroView = 0, ivroScope = 1 };

struct AppVariantConfig {
    // The variant a build-time text names: "ivroscope", "ivro-scope" or "scope"
    // (any case) give the microscope variant, anything else the viewer.
    static AppVariant fromText(const QString& text);
    // The build-time text this module was built with.
    static QString buildText();
    // The variant this module was built as. Screens take theirs from the
    // application context, which starts from this one.
    static AppVariant current();
    static bool isIvroScope() { return current() == AppVariant::ivroScope; }
    static bool isIvroView() { return current() == AppVariant::ivroView; }
    // "Ivro-Scope" or "Ivro-View".
    static QString productName(AppVariant variant);
    static QString productName() { return productName(current()); }
};

struct PlatformCapabilities {
    // Direct "Legacy"/"Encrypted" choices on the source choice screen.
    static constexpr bool showEncryptedWifi = false;
};

// The parameter of every live session.
enum class ConnectionMethod { usb, wifi, ivroScope, encrypted, scopeWifi, network };

QString printed(ConnectionMethod method);

} // namespace ivro
