#pragma once

// What every test that starts a process of this build needs, so a sanitizer
// error in the child cannot read as the child's own answer: the child exits
// with a code none of our programs uses, its standard error is searched for a
// sanitizer report, and its full output is kept in a file the failure names
// (Qt Test cuts a message at 1,024 bytes).

#include <QByteArray>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QString>
#include <QTemporaryDir>
#include <QtTest>

namespace ivro::test {

// A sanitizer's exit code in children; our programs exit with 0 to 3.
inline constexpr int kChildSanitizerExitCode = 86;

// `options` with exitcode= set to the children's code (replacing one given).
inline QString withSanitizerExitCode(QString options) {
    static const QRegularExpression given("(^|:)exitcode=[^:]*");
    options.remove(given);
    if (!options.isEmpty() && !options.endsWith(':'))
        options += ':';
    return options + "exitcode=" + QString::number(kChildSanitizerExitCode);
}

// The test's environment for a child: its own sanitizer exit code and a private
// runtime folder when there is none, so Qt does not warn into the output the
// test reads.
inline QProcessEnvironment childEnvironment() {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const char* name : {"ASAN_OPTIONS", "LSAN_OPTIONS", "UBSAN_OPTIONS"})
        environment.insert(name, withSanitizerExitCode(environment.value(name)));
    static QTemporaryDir runtimeDir;
    if (!environment.contains("XDG_RUNTIME_DIR")) {
        QFile::setPermissions(runtimeDir.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        environment.insert("XDG_RUNTIME_DIR", runtimeDir.path());
    }
    return environment;
}

// True when a child's standard error holds a report of AddressSanitizer,
// LeakSanitizer or UndefinedBehaviorSanitizer.
inline bool holdsSanitizerReport(const QByteArray& err) {
    static const QRegularExpression report(
        "^(==\\d+==ERROR: (Address|Leak)Sanitizer|SUMMARY: (Address|Leak|UndefinedBehavior)Sanitizer|"
        "\\S+:\\d+:\\d+: runtime error: )",
        QRegularExpression::MultilineOption);
    return report.match(QString::fromUtf8(err)).hasMatch();
}

// A file of its own beside the test log (the build's Testing/Temporary, or the
// temporary folder outside a build) for one child's output.
inline QString childOutputPath(const QString& program) {
    const QString build = qEnvironmentVariable("IVRO_BUILD_DIR");
    const QString folder = build.isEmpty() ? QDir::tempPath() : build + "/Testing/Temporary/child-output";
    QString function = QTest::currentTestFunction() ? QTest::currentTestFunction() : "none";
    if (QTest::currentDataTag())
        function += '-' + QString::fromUtf8(QTest::currentDataTag());
    function.replace(QRegularExpression("[^A-Za-z0-9_.-]+"), "_");
    static int serial = 0;
    return QStringLiteral("%1/%2.%3.%4.%5.%6.log")
        .arg(folder, QCoreApplication::applicationName(), function, program)
        .arg(QCoreApplication::applicationPid())
        .arg(++serial);
}

// Writes `text` to `path`; false when it cannot.
inline bool keepChildOutput(const QString& path, const QByteArray& text) {
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(text) == text.size();
}

// Fails the running test when the child's standard error holds a sanitizer
// report, naming `outputPath`, where the caller keeps the child's output.
inline void failOnSanitizerReport(const QString& program, const QByteArray& err, const QString& outputPath) {
    if (holdsSanitizerReport(err))
        QTest::qFail(qPrintable(program + " reported a sanitizer error; its output: " + outputPath), __FILE__,
                     __LINE__);
}

// The same for a child whose output nobody keeps yet: keeps its standard error.
inline void failOnSanitizerReport(const QString& program, const QByteArray& err) {
    if (!holdsSanitizerReport(err))
        return;
    const QString path = childOutputPath(program);
    keepChildOutput(path, "stderr:\n" + err);
    failOnSanitizerReport(program, err, path);
}

} // namespace ivro::test
