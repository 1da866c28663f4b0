#include "shell/IsLibraryUnit.h"

#include "platform/RegionalFormats.h"

#include <QGuiApplication>
#include <clocale>

namespace IsLibraryUnit {

void initialize()
{
    std::setlocale(LC_ALL, "");
    quelvane::takeStartupRegionalFormats();
    QGuiApplication::setQuitOnLastWindowClosed(false);
}

} // namespace IsLibraryUnit
