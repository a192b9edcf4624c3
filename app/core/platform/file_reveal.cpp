#include "core/platform/file_reveal.h"

#include "core/platform/process_runner.h"
#include "core/support/tasks.h"

#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>

namespace ivro {

FileReveal::~FileReveal() = default;
FileManagerBus::~FileManagerBus() = default;

ProgramCommand FileReveal::explorerCommand(const QString& path) {
    QString windowsPath = path;
    windowsPath.replace(QLatin1Char('/'), QLatin1Char('\\'));
    return {QStringLiteral("explorer.exe"), {QStringLiteral("/select,"), windowsPath}};
}

std::shared_ptr<FileReveal> FileReveal::platform() {
#ifdef Q_OS_WIN
    return std::make_shared<ExplorerFileReveal>(ProcessRunner::system());
#else
    return std::make_shared<FreedesktopFileReveal>(FileManagerBus::session());
#endif
}

ExplorerFileReveal::ExplorerFileReveal(std::shared_ptr<ProcessRunner> runner) : _runner(std::move(runner)) {}

QCoro::Task<> ExplorerFileReveal::reveal(QString path) {
    const ProgramCommand command = explorerCommand(path);
    // The runner is held by this frame: the caller may drop us meanwhile.
    const std::shared_ptr<ProcessRunner> runner = _runner;
    co_await runner->run(command.program, command.arguments);
}

FreedesktopFileReveal::FreedesktopFileReveal(std::shared_ptr<FileManagerBus> bus, OpenUrl openUrl)
    : _bus(std::move(bus)), _openUrl(std::move(openUrl)) {
    if (!_openUrl)
        _openUrl = [](const QUrl& url) { return QDesktopServices::openUrl(url); };
}

QString FreedesktopFileReveal::itemUri(const QString& path) {
    return QString::fromLatin1(QUrl::fromLocalFile(QFileInfo(path).absoluteFilePath()).toEncoded());
}

QCoro::Task<> FreedesktopFileReveal::reveal(QString path) {
    const std::shared_ptr<FileManagerBus> bus = _bus;
    const OpenUrl openUrl = _openUrl;
    // Named, not braced inside the co_await: g++ 12 mishandles that temporary.
    const QStringList uris{itemUri(path)};
    auto showTask = bus->showItems(uris, QString());
    const bool shown = co_await std::move(showTask);
    if (shown)
        co_return;
    // No file manager speaks the interface (or none runs): the folder alone is
    // still better than nothing.
    const QString folder = QFileInfo(path).absolutePath();
    if (!openUrl(QUrl::fromLocalFile(folder)))
        throw IvroError(QStringLiteral("Could not open %1").arg(QDir::toNativeSeparators(folder)));
}

} // namespace ivro
