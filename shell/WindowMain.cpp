#include "app/Application.h"
#include "shell/TForm1.h"
#include "shell/WindowModule.h"

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <QGuiApplication>
#include <type_traits>
#if defined(QUELVANE_HAVE_XCB)
#include <xcb/xcb.h>
#endif

namespace {

void reportNoDisplay(const QByteArray& why)
{
    std::fprintf(stderr, "quelvane: no graphical display (%s); the monitor needs a desktop session.\n",
                 why.constData());
}

bool xServerAnswers()
{
#if defined(QUELVANE_HAVE_XCB)
    int screen = 0;
    xcb_connection_t* connection = xcb_connect(nullptr, &screen);
    const bool answers = xcb_connection_has_error(connection) == 0;
    xcb_disconnect(connection);
    return answers;
#else
    return true; // Qt's own attempt decides
#endif
}

// The platform to ask Qt for, or empty with the reason in `why` when there is no display at all:
// Qt ends the process by abort() when none of the platforms it is given starts.
QByteArray choosePlatform(QByteArray& why)
{
    QByteArray chosen = qgetenv("QT_QPA_PLATFORM");
    if (!chosen.isEmpty())
        return chosen;
    const QByteArray display = qgetenv("DISPLAY");
    // X11 on every desktop, through XWayland on a Wayland session: the tray, minimize and window
    // placement roads are the X11 ones there too. Only where no X server answers, Wayland itself.
    if (!display.isEmpty() && xServerAnswers())
        return "xcb;wayland";
    if (!qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY"))
        return "wayland";
    why = display.isEmpty() ? QByteArray("DISPLAY is not set")
                            : "the X server of DISPLAY=" + display + " does not answer";
    return {};
}

// While the platform starts, a fatal message of Qt's (no plugin could start) ends the program with
// the same status as no display, not with a signal.
void platformFailed(QtMsgType type, const QMessageLogContext&, const QString& message)
{
    if (type != QtFatalMsg) {
        std::fprintf(stderr, "%s\n", qPrintable(message));
        return;
    }
    reportNoDisplay("the platform could not start: " + message.simplified().toLocal8Bit());
    std::fflush(stderr);
    std::_Exit(2);
}

} // namespace

extern "C" Q_DECL_EXPORT int quelvane_window_main(int argc, char** argv,
                                                  const quelvane::RegionalFormats* formats)
{
    static_assert(std::is_same_v<decltype(&quelvane_window_main), QuelvaneWindowMain>);
    QByteArray why;
    const QByteArray platform = choosePlatform(why);
    if (platform.isEmpty()) {
        reportNoDisplay(why);
        return 2;
    }
    qputenv("QT_QPA_PLATFORM", platform);

    // The program ends only by its exit command or by closing the main window, not when its last
    // window is hidden into the tray.
    QGuiApplication::setQuitOnLastWindowClosed(false);
    const QtMessageHandler previous = qInstallMessageHandler(platformFailed);
    quelvane::Application app(argc, argv, std::make_unique<quelvane::MessageBoxPresenter>());
    qInstallMessageHandler(previous);
    auto form = std::make_unique<TForm1>(*formats);
    Form1 = form.get();
    form->show();
    const int result = quelvane::Application::exec();

    form.reset();
    Form1 = nullptr;
    SqlFileName.clear();
    // A cycle abandoned at exit still has its thread inside the database's client library, which
    // the static destructors would pull away from under it.
    if (quelvane::CycleRunner::abandonedCycles() > 0) {
        std::fflush(nullptr);
        std::_Exit(result);
    }
    return result;
}
