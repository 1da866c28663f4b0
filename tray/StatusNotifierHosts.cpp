/*
 * Keeps the watcher's last word and the set of host names now owned, and works out availability
 * from them on each call. Once a host name has been seen, that fact is never reset, not even by a
 * new watcher, so from then on a yes also needs a name in the set.
 */
#include "tray/StatusNotifierHosts.h"

namespace quelvane {

void StatusNotifierHosts::setWatcher(bool owned)
{
    m_watcher = owned;
    m_watcherSays = false;
}

void StatusNotifierHosts::setWatcherSays(bool registered)
{
    // A word that comes while no watcher owns the name is dropped.
    m_watcherSays = m_watcher && registered;
}

void StatusNotifierHosts::setOwnedNames(const QStringList& names)
{
    m_hostNames.clear();
    for (const QString& name : names) {
        if (!isHostName(name))
            continue;
        m_hostNames.insert(name);
        m_namesSeen = true;
    }
}

void StatusNotifierHosts::nameCame(const QString& name)
{
    if (!isHostName(name))
        return;
    m_hostNames.insert(name);
    m_namesSeen = true;
}

void StatusNotifierHosts::nameGone(const QString& name)
{
    // Leaves m_namesSeen set, so losing the last name makes available() false.
    m_hostNames.remove(name);
}

bool StatusNotifierHosts::available() const
{
    // Hosts that never showed a name (one inside the watcher's own process) rest on its word.
    return m_watcher && m_watcherSays && (!m_namesSeen || !m_hostNames.isEmpty());
}

bool StatusNotifierHosts::isHostName(const QString& busName)
{
    for (const QLatin1String prefix :
         {QLatin1String("org.kde.StatusNotifierHost-"), QLatin1String("org.freedesktop.StatusNotifierHost-")})
        if (busName.startsWith(prefix) && busName.size() > prefix.size())
            return true;
    return false;
}

} // namespace quelvane
