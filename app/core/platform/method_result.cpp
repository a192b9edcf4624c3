/*
 * Builds the three kinds of reply, each starting from a default result, which is already a success
 * holding null, and setting just the fields its kind needs.
 */
#include "core/platform/method_result.h"

namespace ivro {

MethodResult MethodResult::success(EncodableValue value) {
    MethodResult result;
    result._value = std::move(value);
    return result;
}

MethodResult MethodResult::error(QString code, QString message, std::optional<EncodableValue> details) {
    MethodResult result;
    result._kind = Kind::Error;
    result._code = std::move(code);
    result._message = std::move(message);
    result._details = std::move(details);
    return result;
}

MethodResult MethodResult::notImplemented() {
    MethodResult result;
    result._kind = Kind::NotImplemented;
    return result;
}

} // namespace ivro
