#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <concepts>
#include <cstdint>
#include <initializer_list>
#include <utility>
#include <variant>
#include <vector>

namespace ivro {

class EncodableValue;

// std::vector (unlike QList) may name an element type that is not complete yet,
// which is what lets a value hold lists and maps of values.
using EncodableList = std::vector<EncodableValue>;

// String-keyed map that keeps insertion order: the order a caller builds its
// arguments in is the order the other end sees them. Lookups are linear; channel
// maps have a handful of keys.
class EncodableMap {
public:
    using Entry = std::pair<QString, EncodableValue>;

    EncodableMap() = default;
    EncodableMap(std::initializer_list<Entry> entries);

    // Adds the key at the end, or replaces its value where it already stands.
    void insert(const QString& key, EncodableValue value);
    bool remove(const QString& key);

    bool contains(const QString& key) const { return indexOf(key) >= 0; }
    // The value stored under the key, or nullptr when the key is absent.
    const EncodableValue* find(const QString& key) const;
    // The value stored under the key, or null when the key is absent.
    EncodableValue value(const QString& key) const;

    QStringList keys() const;
    qsizetype size() const { return qsizetype(_keys.size()); }
    bool isEmpty() const { return _keys.empty(); }
    const QString& keyAt(qsizetype i) const { return _keys[size_t(i)]; }
    // Defined below, where the value type is complete (clang requires it).
    const EncodableValue& valueAt(qsizetype i) const;

    // Equal when both hold the same entries in the same order.
    bool operator==(const EncodableMap& other) const;

private:
    qsizetype indexOf(const QString& key) const;

    std::vector<QString> _keys;
    std::vector<EncodableValue> _values;
};

// One value of a method call or reply: null, bool, 32- or 64-bit integer, double,
// UTF-8 text, bytes, list or ordered map. Bytes are a QByteArray, so a frame
// handed across threads is shared, not copied.
class EncodableValue {
public:
    enum class Type { Null, Bool, Int32, Int64, Double, String, Bytes, List, Map };

    EncodableValue() = default;
    EncodableValue(std::nullptr_t) {}
    EncodableValue(bool value) : _value(value) {}
    // Signed types of up to 32 bits and unsigned types below 32 bits become Int32;
    // wider types become Int64 (an unsigned 64-bit value above INT64_MAX wraps).
    template <std::integral T>
    requires(!std::same_as<T, bool>) EncodableValue(T value) {
        if constexpr (sizeof(T) < 4 || (sizeof(T) == 4 && std::is_signed_v<T>))
            _value = std::int32_t(value);
        else
            _value = std::int64_t(value);
    }
    EncodableValue(double value) : _value(value) {}
    EncodableValue(QString value) : _value(std::move(value)) {}
    EncodableValue(const char* utf8) : _value(QString::fromUtf8(utf8)) {}
    EncodableValue(QByteArray bytes) : _value(std::move(bytes)) {}
    EncodableValue(EncodableList list) : _value(std::move(list)) {}
    EncodableValue(EncodableMap map) : _value(std::move(map)) {}

    Type type() const { return Type(_value.index()); }
    bool isNull() const { return type() == Type::Null; }
    bool isBool() const { return type() == Type::Bool; }
    bool isInt32() const { return type() == Type::Int32; }
    bool isInt64() const { return type() == Type::Int64; }
    bool isInteger() const { return isInt32() || isInt64(); }
    bool isDouble() const { return type() == Type::Double; }
    bool isString() const { return type() == Type::String; }
    bool isBytes() const { return type() == Type::Bytes; }
    bool isList() const { return type() == Type::List; }
    bool isMap() const { return type() == Type::Map; }

    // Accessors give the held value, or an empty/zero one when the type differs.
    bool toBool() const;
    std::int32_t toInt32() const;
    // Either integer width, widened.
    std::int64_t toInt64() const;
    double toDouble() const;
    const QString& toString() const;
    const QByteArray& toBytes() const;
    const EncodableList& toList() const;
    const EncodableMap& toMap() const;

    // Equal when of the same type and value: Int32(5) differs from Int64(5).
    bool operator==(const EncodableValue& other) const { return _value == other._value; }

private:
    std::variant<std::monostate, bool, std::int32_t, std::int64_t, double, QString, QByteArray, EncodableList,
                 EncodableMap>
        _value;
};

inline const EncodableValue& EncodableMap::valueAt(qsizetype i) const {
    return _values[size_t(i)];
}

inline EncodableMap::EncodableMap(std::initializer_list<Entry> entries) {
    for (const auto& [key, value] : entries)
        insert(key, value);
}

} // namespace ivro
