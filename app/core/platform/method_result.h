#pragma once

#include "core/platform/encodable_value.h"

#include <QString>

#include <optional>

namespace ivro {

// The reply to a method call: success with one value, an error (code, message and
// optional details), or "not implemented" when nobody handles the method.
class MethodResult {
public:
    enum class Kind { Success, Error, NotImplemented };

    // Success with null.
    MethodResult() = default;

    static MethodResult success(EncodableValue value = {});
    static MethodResult error(QString code, QString message = {},
                              std::optional<EncodableValue> details = std::nullopt);
    static MethodResult notImplemented();

    Kind kind() const { return _kind; }
    bool isSuccess() const { return _kind == Kind::Success; }
    bool isError() const { return _kind == Kind::Error; }
    bool isNotImplemented() const { return _kind == Kind::NotImplemented; }

    // The success value (null for the other kinds).
    const EncodableValue& value() const { return _value; }
    // Error parts; empty for the other kinds.
    const QString& errorCode() const { return _code; }
    const QString& errorMessage() const { return _message; }
    const std::optional<EncodableValue>& errorDetails() const { return _details; }

    bool operator==(const MethodResult& other) const = default;

private:
    Kind _kind = Kind::Success;
    EncodableValue _value;
    QString _code;
    QString _message;
    std::optional<EncodableValue> _details;
};

} // namespace ivro
