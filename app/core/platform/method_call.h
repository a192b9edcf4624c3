#pragma once

#include "core/platform/encodable_value.h"

#include <QString>

namespace ivro {

// One call on a channel: a method name and one argument value (often a map).
class MethodCall {
public:
    MethodCall() = default;
    explicit MethodCall(QString method, EncodableValue arguments = {})
        : _method(std::move(method)), _arguments(std::move(arguments)) {}

    const QString& method() const { return _method; }
    const EncodableValue& arguments() const { return _arguments; }

private:
    QString _method;
    EncodableValue _arguments;
};

} // namespace ivro
