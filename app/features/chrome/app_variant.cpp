/*
 * Turns a build-time text into one of two product variants and gives the printed names of variants
 * and connection methods. current() parses the text again on each call, so no state is kept.
 */
#include "features/chrome/app_variant.h"

#ifndef IVRO_APP_VARIANT_TEXT
#define IVRO_APP_VARIANT_TEXT "ivroview"
#endif

namespace ivro {

AppVariant AppVariantConfig::fromText(const QString& text) {
    const QString lower = text.toLower();
    if (lower == QLatin1String("ivroscope") || lower == QLatin1String("ivro-scope") ||
        lower == QLatin1String("scope"))
        return AppVariant::ivroScope;
    // Unknown text is not reported: "ivro_scope" with an underscore, or "scope" with a space after
    // it, ends up here.
    return AppVariant::ivroView;
}

QString AppVariantConfig::buildText() {
    // The macro must expand to a quoted string literal, since QStringLiteral does not take a bare
    // word.
    return QStringLiteral(IVRO_APP_VARIANT_TEXT);
}

AppVariant AppVariantConfig::current() {
    return fromText(buildText());
}

QString AppVariantConfig::productName(AppVariant variant) {
    return static_cast<int>(variant) > 0 ? QStringLiteral("Ivro-Scope") : QStringLiteral("Ivro-View");
}

QString printed(ConnectionMethod method) {
    switch (method) {
    case ConnectionMethod::usb:
        return QStringLiteral("ConnectionMethod.usb");
    case ConnectionMethod::wifi:
        return QStringLiteral("ConnectionMethod.wifi");
    case ConnectionMethod::ivroScope:
        return QStringLiteral("ConnectionMethod.ivroScope");
    case ConnectionMethod::encrypted:
        return QStringLiteral("ConnectionMethod.encrypted");
    case ConnectionMethod::scopeWifi:
        return QStringLiteral("ConnectionMethod.scopeWifi");
    case ConnectionMethod::network:
        return QStringLiteral("ConnectionMethod.network");
    }
    // Reached only by a value outside the enum. With no default case, compilers can warn when a
    // new method is left out above.
    return {};
}

} // namespace ivro
