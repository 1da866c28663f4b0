#include "resources/Resources.h"

#include <QtGlobal>

// Q_INIT_RESOURCE must be used outside any namespace.
static void initQuelvaneResources()
{
    Q_INIT_RESOURCE(quelvane);
}

namespace quelvane {

void initResources()
{
    initQuelvaneResources();
}

} // namespace quelvane
