#pragma once

#include <QString>
#include <QStringList>
#include <QUrl>

#include <QCoro/QCoroTask>

#include <functional>
#include <memory>

namespace ivro {

class ProcessRunner;

// A program with its arguments, each passed as one argument (never through a shell).
struct ProgramCommand {
    QString program;
    QStringList arguments;

    bool operator==(const ProgramCommand&) const = default;
};

// Shows a saved file, selected, in the desktop's file manager. UI thread.
class FileReveal {
public:
    virtual ~FileReveal();

    // Completes once the file manager has been asked; whether it shows the file
    // is its business. Fails (IvroError) only when nothing could be started.
    virtual QCoro::Task<> reveal(QString path) = 0;

    // Explorer's form: "explorer.exe" with "/select," and the path written with
    // backslashes (Explorer does not understand forward slashes there).
    static ProgramCommand explorerCommand(const QString& path);

    // The platform's own way: Explorer on Windows, the freedesktop file-manager
    // interface on other desktops.
    static std::shared_ptr<FileReveal> platform();
};

// Windows: runs Explorer with "/select," and the file, ignoring its exit code
// (Explorer reports 1 even when it did what was asked).
class ExplorerFileReveal : public FileReveal {
public:
    explicit ExplorerFileReveal(std::shared_ptr<ProcessRunner> runner);
    QCoro::Task<> reveal(QString path) override;

private:
    std::shared_ptr<ProcessRunner> _runner;
};

// The freedesktop file-manager interface (org.freedesktop.FileManager1) on the
// session bus.
class FileManagerBus {
public:
    virtual ~FileManagerBus();
    // Asks a file manager to open the folders of `uris` with those items selected.
    // True when one took the call; false when none answered or it failed.
    virtual QCoro::Task<bool> showItems(QStringList uris, QString startupId) = 0;

    // The user's session bus; without D-Bus support a bus on which nobody answers.
    static std::shared_ptr<FileManagerBus> session();
};

// Other desktops: ShowItems with the file's URI on the session bus; when no file
// manager answers it, the containing folder opened with the desktop's default
// handler (`openUrl`, QDesktopServices::openUrl by default).
class FreedesktopFileReveal : public FileReveal {
public:
    using OpenUrl = std::function<bool(const QUrl&)>;

    FreedesktopFileReveal(std::shared_ptr<FileManagerBus> bus, OpenUrl openUrl = {});
    QCoro::Task<> reveal(QString path) override;

    // The file's URI as ShowItems expects it: absolute, percent-encoded UTF-8.
    static QString itemUri(const QString& path);

private:
    std::shared_ptr<FileManagerBus> _bus;
    OpenUrl _openUrl;
};

} // namespace ivro
