/*
 * Tests a proposed password and turns the outcome into a sentence for the user. The checks run in
 * a fixed order and the first problem found is the one reported, so reordering them changes what
 * users are told. Both methods depend only on their arguments and constants.
 */
#include "core/encrypted/wifi_password_rule.h"

namespace ivro {

WifiPasswordProblem WifiPasswordRule::check(const QString& password, const std::optional<QString>& ssid) {
    // Length goes first: "café" has 4 characters and is reported as too short, not as unsupported.
    if (password.size() < minLength)
        return WifiPasswordProblem::tooShort;
    if (password.size() > maxLength)
        return WifiPasswordProblem::tooLong;
    // Control characters come before the space check so a tab is reported as
    // unsupported, not as a space.
    for (const QChar c : password) {
        // Space is 32 and passes here, so that it gets its own message below.
        if (c.unicode() < 32 || c.unicode() > 126)
            return WifiPasswordProblem::unsupportedCharacters;
    }
    if (password.contains(QLatin1Char(' ')))
        return WifiPasswordProblem::containsSpace;
    if (password == QLatin1String(kEncryptedFactoryWifiPassword))
        return WifiPasswordProblem::sameAsFactory;
    // Case is ignored, so "scopelab1" is refused on the network "ScopeLab1". Without a known name
    // this check is skipped.
    if (ssid && password.compare(*ssid, Qt::CaseInsensitive) == 0)
        return WifiPasswordProblem::sameAsNetworkName;
    return WifiPasswordProblem::none;
}

QString WifiPasswordRule::message(WifiPasswordProblem problem) {
    switch (problem) {
    case WifiPasswordProblem::none:
        return {};
    case WifiPasswordProblem::tooShort:
        // The limits are written out in these texts, so they must change together with minLength
        // and maxLength.
        return QStringLiteral("Your password is too short - please use at least 8 characters.");
    case WifiPasswordProblem::tooLong:
        return QStringLiteral("Your password is too long - please use no more than 63 characters.");
    case WifiPasswordProblem::sameAsFactory:
        return QStringLiteral(
            "That is the password the microscope came with, so it cannot be used as the new one.");
    case WifiPasswordProblem::sameAsNetworkName:
        return QStringLiteral(
            "The password cannot be the same as the network name — anyone can see the name.");
    case WifiPasswordProblem::unsupportedCharacters:
        return QStringLiteral("Please use only ordinary letters, numbers and punctuation. Accents and other "
                              "alphabets will stop devices connecting.");
    case WifiPasswordProblem::containsSpace:
        return QStringLiteral("Please do not use spaces. The microscope cannot store them reliably.");
    }
    return {};
}

} // namespace ivro
