/*
 * Supplies the real clocks of the standard library behind the Clock interface.
 */
#include "core/support/clock.h"

namespace ivro {

namespace {
class SystemClock final : public Clock {
public:
    WallTime now() const override { return std::chrono::system_clock::now(); }
    SteadyTime steadyNow() const override { return std::chrono::steady_clock::now(); }
};
} // namespace

const Clock& Clock::system() {
    // Built on the first call, once even if threads race; it holds no state.
    static const SystemClock clock;
    return clock;
}

} // namespace ivro
