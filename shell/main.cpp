#include "check/CheckMode.h"
#include "platform/Error.h"
#include "platform/LoadedModule.h"
#include "platform/SystemCalls.h"
#include "shell/CommandLine.h"
#include "shell/IsLibraryUnit.h"
#include "shell/WindowModule.h"
#include "WindowBuildId.h"

#include <cstdio>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QTextStream>

namespace {

QStringList argumentsOf(int argc, char** argv)
{
    QStringList arguments;
    for (int i = 1; i < argc; ++i)
        arguments.append(QString::fromLocal8Bit(argv[i]));
    return arguments;
}

// The program's own folder, whichever link started it, before any application object exists.
QString programFolder(const char* argv0)
{
#if defined(Q_OS_LINUX)
    const QString program = QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath();
    if (!program.isEmpty())
        return QFileInfo(program).path();
#endif
    return QFileInfo(QFileInfo(QString::fromLocal8Bit(argv0)).canonicalFilePath()).path();
}

int runMonitor(int argc, char** argv, const quelvane::RegionalFormats& formats)
{
    // The module is code run as the operator: only the one of this build, checked as the files are.
    QuelvaneWindowMain windowMain = nullptr;
    try {
        // Held for the program's life, not a constant.
        // NOLINTNEXTLINE(readability-identifier-naming)
        static const quelvane::LoadedModule window(
            QDir(programFolder(argv[0])).filePath(QStringLiteral(QUELVANE_WINDOW_MODULE)),
            QByteArray::fromHex(QUELVANE_WINDOW_BUILD_ID), QStringLiteral("window module"));
        windowMain = reinterpret_cast<QuelvaneWindowMain>(window.symbol(quelvane::WindowMainSymbol));
    } catch (const quelvane::Error& error) {
        std::fprintf(stderr, "quelvane: cannot load the monitor's window: %s\n", qPrintable(error.message()));
        return 2;
    }
    return windowMain(argc, argv, &formats);
}

} // namespace

int main(int argc, char** argv)
{
    const quelvane::RegionalFormats formats = IsLibraryUnit::initialize();
    const quelvane::CommandLine command = quelvane::CommandLine::parse(argumentsOf(argc, argv));
    if (command.mode == quelvane::CommandLine::Monitor)
        return runMonitor(argc, argv, formats);

    // A reader that closes the output early (head) ends the writing, not the process: the check
    // still ends with its own status.
    quelvane::ignoreClosedPipes();
    QTextStream out(stdout);
    QTextStream err(stderr);
    switch (command.mode) {
    case quelvane::CommandLine::Monitor:
        break;
    case quelvane::CommandLine::Help:
        out << quelvane::helpText();
        return quelvane::informationStatus(command.format);
    case quelvane::CommandLine::Version:
        out << quelvane::versionText();
        return quelvane::informationStatus(command.format);
    case quelvane::CommandLine::Invalid:
        return quelvane::reportUsageError(command.format, command.error, err);
    case quelvane::CommandLine::Check: {
        // No window and no display: the core application object is enough for the data layer.
        QCoreApplication app(argc, argv);
        return quelvane::runCheck(command, formats, err);
    }
    }
    return 2;
}
