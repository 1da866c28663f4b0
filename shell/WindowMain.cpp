#include "app/Application.h"
#include "shell/TForm1.h"
#include "shell/WindowModule.h"

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <QGuiApplication>
#include <type_traits>

namespace {

bool hasDisplay()
{
    return !qEnvironmentVariableIsEmpty("DISPLAY") || !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY") ||
           !qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM");
}

} // namespace

extern "C" Q_DECL_EXPORT int quelvane_window_main(int argc, char** argv,
                                                  const quelvane::RegionalFormats* formats)
{
    static_assert(std::is_same_v<decltype(&quelvane_window_main), QuelvaneWindowMain>);
    if (!hasDisplay()) {
        std::fputs(
            "quelvane: no graphical display (DISPLAY is not set); the monitor needs a desktop session.\n",
            stderr);
        return 2;
    }

    // The program ends only by its exit command or by closing the main window, not when its last
    // window is hidden into the tray.
    QGuiApplication::setQuitOnLastWindowClosed(false);
    // X11 on every desktop, through XWayland on a Wayland session: the tray, minimize and window
    // placement roads are the X11 ones there too. Only where no X server answers, Wayland itself.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "xcb;wayland");
    quelvane::Application app(argc, argv, std::make_unique<quelvane::MessageBoxPresenter>());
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
