#include "core/encrypted/encrypted_wifi_password_gate_store.h"

#include "core/platform/application_documents_folder.h"
#include "core/support/atomic_file.h"
#include "core/support/tasks.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>

namespace ivro {

namespace {
std::optional<QString> stringMember(const QJsonObject& entry, const char* name) {
    // A member that is null, missing or of another type (a hand-edited file) is
    // read as absent.
    const QJsonValue value = entry.value(QLatin1String(name));
    if (value.isString())
        return value.toString();
    return std::nullopt;
}

// An entry as it goes to disk: only the members we write, taken by their exact
// names. Removing unwanted members instead would let a hand-edited one through
// that Qt's lookup and its writer see differently ("\uFEFFpassword" is not
// "password" to the lookup, but is written as "password").
QJsonObject writtenEntry(const QJsonObject& entry) {
    QJsonObject out;
    if (const QJsonValue pending = entry.value(QLatin1String("pending")); pending.isBool())
        out.insert(QStringLiteral("pending"), pending);
    if (const QJsonValue ssid = entry.value(QLatin1String("ssid")); ssid.isString() || ssid.isNull())
        out.insert(QStringLiteral("ssid"), ssid);
    if (const QJsonValue change = entry.value(QLatin1String("passwordChange")); change.isString())
        out.insert(QStringLiteral("passwordChange"), change);
    return out;
}

// The whole file as it goes to disk: entries of the hosts whose key reads back
// as itself. A key with a leading byte-order mark (or a lone surrogate) is
// written as other text, which could then stand twice in the file; a key whose
// own text finds another member (or none) is not what Qt would write for it.
QJsonObject writtenMap(const QJsonObject& map) {
    QJsonObject out;
    for (auto it = map.constBegin(); it != map.constEnd(); ++it) {
        const QString host = it.key();
        const bool readsBackAsItself = QString::fromUtf8(host.toUtf8()) == host;
        if (!readsBackAsItself || map.constFind(host) != it || !it.value().isObject())
            continue;
        out.insert(host, writtenEntry(it.value().toObject()));
    }
    return out;
}
} // namespace

QByteArray jsonWithTwoSpaceIndent(const QJsonObject& object) {
    // Qt's indented form puts only indentation at the start of a line (strings keep
    // their line breaks escaped), so halving the leading spaces is exact.
    const QByteArray four = QJsonDocument(object).toJson(QJsonDocument::Indented);
    QByteArray out;
    out.reserve(four.size());
    for (const QByteArray& line : four.split('\n')) {
        qsizetype lead = 0;
        while (lead < line.size() && line.at(lead) == ' ')
            ++lead;
        out.append(QByteArray(lead / 2, ' '));
        out.append(line.constData() + lead, line.size() - lead);
        out.append('\n');
    }
    out.chop(1); // split() gave one empty piece after the final line break
    return out;
}

EncryptedWifiPasswordGateStore::EncryptedWifiPasswordGateStore(std::function<QString()> folder)
    : _folder(folder ? std::move(folder) : std::function<QString()>(applicationDocumentsFolder)) {}

QString EncryptedWifiPasswordGateStore::_file() const {
    const QString folder = _folder();
    if (folder.isEmpty())
        return {};
    return QDir(folder).filePath(QLatin1String(fileName));
}

QString EncryptedWifiPasswordGateStore::_key(const QString& host) {
    const QString trimmed = host.trimmed();
    return trimmed.isEmpty() ? QString::fromLatin1(defaultHost) : trimmed;
}

QJsonObject EncryptedWifiPasswordGateStore::_readAll() const {
    const QString path = _file();
    if (path.isEmpty())
        return {};
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QByteArray content = file.readAll();
    if (content.trimmed().isEmpty())
        return {};
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(content, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return {};
    return document.object();
}

void EncryptedWifiPasswordGateStore::_writeAll(const QJsonObject& map) const {
    // A password read from a hand-edited file never goes back to disk, whichever
    // entry it sits in: nothing but the members we write is written.
    const QJsonObject clean = writtenMap(map);
    const QString path = _file();
    if (path.isEmpty())
        throw IvroError(QStringLiteral("No folder for the Wi-Fi password gate file"));
    const QString folder = QFileInfo(path).absolutePath();
    if (!QDir().mkpath(folder))
        throw IvroError(QStringLiteral("Cannot create folder ") + folder);
    // Readers see the old file or the new one, never half of it.
    if (const std::optional<QString> failure = writeFileAtomically(path, jsonWithTwoSpaceIndent(clean)))
        throw IvroError(*failure);
}

QCoro::Task<> EncryptedWifiPasswordGateStore::markPending(QString host, EncryptedWifiSettings settings) {
    QJsonObject all = _readAll();
    QJsonObject entry;
    entry.insert(QStringLiteral("pending"), true);
    entry.insert(QStringLiteral("ssid"),
                 settings.ssid ? QJsonValue(*settings.ssid) : QJsonValue(QJsonValue::Null));
    entry.insert(QStringLiteral("passwordChange"), settings.passwordChange.value_or(QStringLiteral("0")));
    all.insert(_key(host), entry);
    _writeAll(all);
    co_return;
}

QCoro::Task<> EncryptedWifiPasswordGateStore::markCleared(QString host) {
    QJsonObject all = _readAll();
    const QString key = _key(host);
    QJsonObject entry;
    if (const QJsonValue old = all.value(key); old.isObject())
        entry = writtenEntry(old.toObject());
    entry.insert(QStringLiteral("pending"), false);
    all.insert(key, entry);
    _writeAll(all);
    co_return;
}

QCoro::Task<std::optional<EncryptedWifiSettings>>
EncryptedWifiPasswordGateStore::pendingSettings(QString host) {
    const QJsonObject all = _readAll();
    const QJsonValue value = all.value(_key(host));
    if (!value.isObject())
        co_return std::nullopt;
    const QJsonObject entry = value.toObject();
    if (entry.value(QStringLiteral("pending")) != QJsonValue(true))
        co_return std::nullopt;
    EncryptedWifiSettings settings;
    settings.ssid = stringMember(entry, "ssid");
    settings.password = stringMember(entry, "password");
    settings.passwordChange = stringMember(entry, "passwordChange").value_or(QStringLiteral("0"));
    co_return settings;
}

} // namespace ivro
