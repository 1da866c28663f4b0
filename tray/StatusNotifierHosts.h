#pragma once

#include <QSet>
#include <QString>
#include <QStringList>

namespace quelvane {

// Whether a StatusNotifierItem host is on the session bus, from what the bus tells: the watcher's
// name, its word (IsStatusNotifierHostRegistered and its two signals) and the hosts' own names.
// A watcher can outlive its host and still answer that one is registered, and need not signal a
// host's coming or going (kded's does neither), so a host that was seen by its name and whose
// names are all gone counts as none, whatever the watcher says, until a host's name comes again.
class StatusNotifierHosts
{
public:
    // The watcher's name got an owner or lost it; a new watcher's word is not known until read.
    void setWatcher(bool owned);
    // What the watcher says now: its property read, or one of its signals.
    void setWatcherSays(bool registered);
    // The names a listing of the bus found owned; only the hosts' names among them count.
    void setOwnedNames(const QStringList& names);
    // A bus name got an owner or lost it.
    void nameCame(const QString& name);
    void nameGone(const QString& name);

    bool available() const;
    bool watcherSaysHost() const { return m_watcher && m_watcherSays; }
    // org.kde.StatusNotifierHost-PID[-N] and its freedesktop spelling.
    static bool isHostName(const QString& busName);

private:
    bool m_watcher = false;
    bool m_watcherSays = false;
    bool m_namesSeen = false;
    QSet<QString> m_hostNames;
};

} // namespace quelvane
