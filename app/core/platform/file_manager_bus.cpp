#include "core/platform/file_reveal.h"

#include "core/support/tasks.h"

#ifdef IVRO_HAS_QTDBUS
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#endif

#include <chrono>

namespace ivro {

namespace {

#ifdef IVRO_HAS_QTDBUS
// A file manager that is there answers at once; one that is being started by the
// bus gets a few seconds before the folder is opened instead.
constexpr std::chrono::milliseconds kCallTimeout{5000};

class SessionFileManagerBus : public FileManagerBus {
public:
    QCoro::Task<bool> showItems(QStringList uris, QString startupId) override {
        QDBusConnection bus = QDBusConnection::sessionBus();
        if (!bus.isConnected())
            co_return false;
        QDBusMessage call = QDBusMessage::createMethodCall(
            QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("/org/freedesktop/FileManager1"),
            QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("ShowItems"));
        call << uris << startupId;
        auto watcher =
            std::make_unique<QDBusPendingCallWatcher>(bus.asyncCall(call, int(kCallTimeout.count())));
        // The bus ends the call at its time-out; ours is only a backstop.
        if (!watcher->isFinished())
            co_await awaitSignal(watcher.get(), &QDBusPendingCallWatcher::finished, 2 * kCallTimeout);
        co_return watcher->isFinished() && !watcher->isError();
    }
};
#endif

class SilentFileManagerBus : public FileManagerBus {
public:
    QCoro::Task<bool> showItems(QStringList, QString) override { co_return false; }
};

} // namespace

std::shared_ptr<FileManagerBus> FileManagerBus::session() {
#ifdef IVRO_HAS_QTDBUS
    return std::make_shared<SessionFileManagerBus>();
#else
    return std::make_shared<SilentFileManagerBus>();
#endif
}

} // namespace ivro
