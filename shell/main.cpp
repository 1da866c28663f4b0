#include "shell/Application.h"
#include "shell/IsLibraryUnit.h"
#include "shell/TForm1.h"

#include <cstdio>
#include <memory>

namespace {

bool hasDisplay()
{
    return !qEnvironmentVariableIsEmpty("DISPLAY") || !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY") ||
           !qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM");
}

} // namespace

int main(int argc, char** argv)
{
    IsLibraryUnit::initialize();
    if (!hasDisplay()) {
        std::fputs("quelvane: no graphical display (DISPLAY is not set); the monitor needs a desktop session.\n",
                   stderr);
        return 2;
    }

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
