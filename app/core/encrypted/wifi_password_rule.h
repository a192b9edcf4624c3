#pragma once

#include <QString>

#include <optional>

namespace ivro {

// Why a proposed Wi-Fi password cannot be used; declaration order is fixed.
enum class WifiPasswordProblem {
    none,
    tooShort,
    tooLong,
    sameAsFactory,
    sameAsNetworkName,
    unsupportedCharacters,
    containsSpace,
};

// The password an encrypted scope leaves the factory with. Only the rule and the
// hints that tell the user which network to join use it.
inline constexpr char kEncryptedFactoryWifiPassword[] = "70319046";

// What the scope accepts as a new Wi-Fi password (WPA2 limits, printable ASCII
// only, no space) and what we refuse for the user's sake (the factory password,
// the network name).
class WifiPasswordRule {
public:
    static constexpr int minLength = 8;
    static constexpr int maxLength = 63;

    // First problem found, in the order of the checks; lengths are UTF-16 code
    // units. An absent `ssid` skips the network-name check.
    static WifiPasswordProblem check(const QString& password, const std::optional<QString>& ssid);

    // The text shown for a problem; empty for none.
    static QString message(WifiPasswordProblem problem);
};

} // namespace ivro
