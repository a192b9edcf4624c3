/*
 * Turns whatever exception is being handled into text by rethrowing it.
 */
#include "core/support/errors.h"

namespace ivro {

QString currentExceptionText() {
    try {
        // Needs an exception in handling: a bare throw without one ends the program.
        throw;
    } catch (const IvroError& e) {
        return e.text();
    } catch (const std::exception& e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
        return QStringLiteral("unknown error");
    }
}

} // namespace ivro
