/*
 * Turns the raw command line into Qt strings and runs the program's single window from creation to
 * exit. A start first checks whether another instance has taken it over, and only then touches
 * settings or creates a window. The app's entry function fills that window before it is shown and
 * the event loop begins.
 */
#include "host_main.h"

#include "desktop_identity.h"
#include "host_window.h"
#include "single_instance.h"

#include <QApplication>
#include <QDebug>
#include <QStringDecoder>

#ifdef Q_OS_WIN
#include <windows.h>

#include <shellapi.h>
#endif

namespace ivro {

namespace {

#ifdef Q_OS_WIN
// Unpaired surrogates cannot become UTF-8.
bool isValidUtf16(QStringView text) {
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        // A high surrogate in the last position has no partner, so it falls through to the
        // rejecting branch.
        if (c.isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate())
            ++i;
        else if (c.isSurrogate())
            return false;
    }
    return true;
}
#else
QString decodeArgument(const char* utf8) {
    // Stateless makes a sequence cut off at the end count as an error instead of waiting for more
    // input.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decoder.decode(QByteArrayView(utf8));
    return decoder.hasError() ? QString() : text;
}
#endif

} // namespace

QStringList commandLineArguments(int argc, char** argv) {
    QStringList arguments;
#ifdef Q_OS_WIN
    Q_UNUSED(argc);
    Q_UNUSED(argv);
    int count = 0;
    LPWSTR* wide = ::CommandLineToArgvW(::GetCommandLineW(), &count);
    if (!wide)
        return arguments;
    for (int i = 1; i < count; ++i) {
        const QString text = QString::fromWCharArray(wide[i]);
        // A bad argument still takes its place in the list, so later ones keep their positions.
        arguments << (isValidUtf16(text) ? text : QString());
    }
    ::LocalFree(wide);
#else
    for (int i = 1; i < argc; ++i)
        arguments << decodeArgument(argv[i]);
#endif
    return arguments;
}

int runHost(const QStringList& arguments, const AppEntry& entry, const QString& productName) {
    const DesktopIdentity identity = DesktopIdentity::forProduct(productName);
    SingleInstance instance(identity.desktopId);
    if (instance.handedOver()) {
        qInfo().noquote() << "[Host]" << productName << "is already running; its window comes to the front";
        return 0;
    }
    applyDesktopIdentity(identity);
    // Declared after the instance, so the window is destroyed first.
    HostWindow window(std::make_shared<AppSettings>(AppSettings::defaultFilePath(productName)));
    if (!window.createWindow())
        return 1;
    QObject::connect(&instance, &SingleInstance::activationRequested, &window, &HostWindow::bringToFront);
    entry(&window, arguments, window.services());
    window.showAsLeft();
    QApplication::exec();
    return 0;
}

} // namespace ivro
