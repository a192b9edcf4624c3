// The Wi-Fi password gate store reading a hand-edited (or damaged) file and
// writing it back: reading never fails, a rewrite is well-formed JSON with only
// the members the store writes (never a password, never a host twice), and what
// was marked pending reads back as marked.
//
// Input: a byte choosing the host, then the file's content.

#include "fuzz_support.h"

#include "core/encrypted/encrypted_wifi_password_gate_store.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

using namespace ivro;
using namespace ivro::fuzz;

namespace {

QTemporaryDir* folder = nullptr;

QString gatePath() {
    return folder->filePath(QLatin1String(EncryptedWifiPasswordGateStore::fileName));
}

void writeFile(const QByteArray& bytes) {
    QFile file(gatePath());
    FUZZ_CHECK(file.open(QIODevice::WriteOnly | QIODevice::Truncate), "cannot write the gate file");
    file.write(bytes);
}

QByteArray readFile() {
    QFile file(gatePath());
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// What the store wrote: an object of entry objects with known members only, in
// the store's own layout (so no key stands twice: a repeated key would not
// survive the read and write back unchanged).
QJsonObject checkWritten() {
    const QByteArray bytes = readFile();
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &error);
    FUZZ_CHECK(error.error == QJsonParseError::NoError && document.isObject(),
               "the store wrote no JSON object");
    const QJsonObject all = document.object();
    FUZZ_CHECK(jsonWithTwoSpaceIndent(all) == bytes, "the written file does not read back as written");
    for (auto it = all.constBegin(); it != all.constEnd(); ++it) {
        FUZZ_CHECK(it.value().isObject(), "an entry that is not an object");
        const QJsonObject entry = it.value().toObject();
        for (const QString& key : entry.keys()) {
            FUZZ_CHECK(key == QLatin1String("pending") || key == QLatin1String("ssid") ||
                           key == QLatin1String("passwordChange"),
                       "a member the store does not write");
        }
    }
    return all;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    ensureApplication();
    // In memory where there is such a place: the store replaces its file on
    // every write, and a disk would set the pace.
    folder = QFileInfo(QStringLiteral("/dev/shm")).isWritable()
                 ? new QTemporaryDir(QStringLiteral("/dev/shm/ivro_fuzz_gate-XXXXXX"))
                 : new QTemporaryDir;
    FUZZ_CHECK(folder->isValid(), "no temporary folder");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Reader in(data, size);
    static const QStringList hosts{QStringLiteral("192.168.5.1"), QStringLiteral(" 10.0.0.7 "), QString(),
                                   QStringLiteral("fe80::1")};
    const QString host = hosts[in.byte() % hosts.size()];
    const QByteArray file = in.rest();
    EncryptedWifiPasswordGateStore store([] { return folder->path(); });

    writeFile(file);
    settle(store.pendingSettings(host));
    FUZZ_CHECK(settle(store.markCleared(host)), "markCleared failed");
    const QJsonObject cleared = checkWritten();
    FUZZ_CHECK(cleared.value(EncryptedWifiPasswordGateStore::_key(host))
                       .toObject()
                       .value(QLatin1String("pending")) == QJsonValue(false),
               "the cleared entry is not cleared");
    const auto afterClear = settle(store.pendingSettings(host));
    FUZZ_CHECK(afterClear && !*afterClear, "a cleared host still reads as pending");

    writeFile(file);
    EncryptedWifiSettings settings;
    settings.ssid = QStringLiteral("IvroScope-5A01");
    settings.password = QStringLiteral("70319046");
    settings.passwordChange = QStringLiteral("0");
    FUZZ_CHECK(settle(store.markPending(host, settings)), "markPending failed");
    checkWritten();
    FUZZ_CHECK(!readFile().contains("70319046") || file.contains("70319046"), "a password reached the file");
    const auto pending = settle(store.pendingSettings(host));
    FUZZ_CHECK(pending && *pending && (*pending)->ssid == settings.ssid &&
                   (*pending)->passwordChange == settings.passwordChange,
               "what was marked pending does not read back");
    return 0;
}
