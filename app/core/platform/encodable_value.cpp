/*
 * Implements an ordered map over two parallel vectors, and the typed reads of a variant value.
 * Index i in _keys and _values is one entry, so a change must touch both alike. Map lookups go
 * through indexOf; the typed reads use std::get_if, so a type mismatch gives a fallback instead of
 * an exception.
 */
#include "core/platform/encodable_value.h"

namespace ivro {

void EncodableMap::insert(const QString& key, EncodableValue value) {
    const qsizetype i = indexOf(key);
    if (i >= 0) {
        // Replacing keeps the position: inserting a, b, then a again leaves the order a, b.
        _values[size_t(i)] = std::move(value);
        return;
    }
    _keys.push_back(key);
    _values.push_back(std::move(value));
}

bool EncodableMap::remove(const QString& key) {
    const qsizetype i = indexOf(key);
    if (i < 0)
        return false;
    _keys.erase(_keys.begin() + i);
    _values.erase(_values.begin() + i);
    return true;
}

const EncodableValue* EncodableMap::find(const QString& key) const {
    const qsizetype i = indexOf(key);
    // Points into _values, so a later insert or remove can invalidate it.
    return i < 0 ? nullptr : &_values[size_t(i)];
}

EncodableValue EncodableMap::value(const QString& key) const {
    const EncodableValue* found = find(key);
    // An absent key and a stored null look the same here; find tells them apart.
    return found ? *found : EncodableValue();
}

QStringList EncodableMap::keys() const {
    return QStringList(_keys.begin(), _keys.end());
}

bool EncodableMap::operator==(const EncodableMap& other) const {
    return _keys == other._keys && _values == other._values;
}

qsizetype EncodableMap::indexOf(const QString& key) const {
    for (size_t i = 0; i < _keys.size(); ++i) {
        if (_keys[i] == key)
            return qsizetype(i);
    }
    return -1;
}

bool EncodableValue::toBool() const {
    const bool* v = std::get_if<bool>(&_value);
    return v && *v;
}

// Does not narrow: an Int64 holding 5 gives 0.
std::int32_t EncodableValue::toInt32() const {
    const std::int32_t* v = std::get_if<std::int32_t>(&_value);
    return v ? *v : 0;
}

std::int64_t EncodableValue::toInt64() const {
    if (const std::int64_t* v = std::get_if<std::int64_t>(&_value))
        return *v;
    // Widens an Int32 of 5 to 5; a double 5.0 gives 0.
    return toInt32();
}

double EncodableValue::toDouble() const {
    const double* v = std::get_if<double>(&_value);
    return v ? *v : 0.0;
}

const QString& EncodableValue::toString() const {
    // Static, so the returned reference outlives the call.
    static const QString empty;
    const QString* v = std::get_if<QString>(&_value);
    return v ? *v : empty;
}

const QByteArray& EncodableValue::toBytes() const {
    static const QByteArray empty;
    const QByteArray* v = std::get_if<QByteArray>(&_value);
    return v ? *v : empty;
}

const EncodableList& EncodableValue::toList() const {
    static const EncodableList empty;
    const EncodableList* v = std::get_if<EncodableList>(&_value);
    return v ? *v : empty;
}

const EncodableMap& EncodableValue::toMap() const {
    static const EncodableMap empty;
    const EncodableMap* v = std::get_if<EncodableMap>(&_value);
    return v ? *v : empty;
}

} // namespace ivro
