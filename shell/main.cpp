#include "app/Application.h"
#include "shell/CheckMode.h"
#include "shell/CommandLine.h"
#include "shell/IsLibraryUnit.h"
#include "shell/TForm1.h"

#include <csignal>
#include <cstdio>
#include <memory>
#include <QCoreApplication>
#include <QTextStream>

namespace {

bool hasDisplay()
{
    return !qEnvironmentVariableIsEmpty("DISPLAY") || !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY") ||
           !qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM");
}

QStringList argumentsOf(int argc, char** argv)
{
    QStringList arguments;
    for (int i = 1; i < argc; ++i)
        arguments.append(QString::fromLocal8Bit(argv[i]));
    return arguments;
}

int runMonitor(int argc, char** argv)
{
    if (!hasDisplay()) {
        std::fputs(
            "quelvane: no graphical display (DISPLAY is not set); the monitor needs a desktop session.\n",
            stderr);
        return 2;
    }

    // X11 on every desktop, through XWayland on a Wayland session: the tray, minimize and window
    // placement roads are the X11 ones there too. Only where no X server answers, Wayland itself.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "xcb;wayland");
    quelvane::Application app(argc, argv, std::make_unique<quelvane::MessageBoxPresenter>());
    auto form = std::make_unique<TForm1>();
    Form1 = form.get();
    form->show();
    const int result = quelvane::Application::exec();

    form.reset();
    Form1 = nullptr;
    SqlFileName.clear();
    return result;
}

} // namespace

int main(int argc, char** argv)
{
    IsLibraryUnit::initialize();
    const quelvane::CommandLine command = quelvane::CommandLine::parse(argumentsOf(argc, argv));
    if (command.mode == quelvane::CommandLine::Monitor)
        return runMonitor(argc, argv);

    // A reader that closes the output early (head) ends the writing, not the process: the check
    // still ends with its own status.
    std::signal(SIGPIPE, SIG_IGN);
    QTextStream out(stdout);
    QTextStream err(stderr);
    switch (command.mode) {
    case quelvane::CommandLine::Monitor:
        break;
    case quelvane::CommandLine::Help:
        out << quelvane::helpText();
        return 0;
    case quelvane::CommandLine::Version:
        out << quelvane::versionText();
        return 0;
    case quelvane::CommandLine::Invalid:
        return quelvane::reportUsageError(command, err);
    case quelvane::CommandLine::Check: {
        // No window and no display: the core application object is enough for the data layer.
        QCoreApplication app(argc, argv);
        return quelvane::runCheck(command, err);
    }
    }
    return 2;
}
