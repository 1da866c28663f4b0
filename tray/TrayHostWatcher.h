#pragma once

#include "tray/StatusNotifierHosts.h"

#include <QAbstractNativeEventFilter>
#include <QObject>

namespace quelvane {

// Tells when a notification area comes to the desktop or leaves it, by either protocol: the owner
// of the X tray selection (XEmbed trays), and on the session bus the StatusNotifierItem watcher,
// its word on hosts and the hosts' own names. Nothing is polled: with no change it never wakes
// the program.
class TrayHostWatcher : public QObject, public QAbstractNativeEventFilter
{
    Q_OBJECT
public:
    explicit TrayHostWatcher(QObject* parent = nullptr);
    ~TrayHostWatcher() override;

    // Whether X tray events reach the program at all (an X display with the XFixes extension).
    bool seesXembedTray() const { return m_filtering; }
    bool xembedHost() const { return m_xembedHost; }
    bool statusNotifierHost() const { return m_sni.available(); }
    // What the watcher alone says, which is what Qt reads when it picks the road of a new entry.
    bool statusNotifierWatcherSaysHost() const { return m_sni.watcherSaysHost(); }

    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr* result) override;

Q_SIGNALS:
    // A host came or went by either protocol.
    void hostsChanged();

private Q_SLOTS:
    // QtDBus delivers bus signals to slots named by their signature only.
    void onStatusNotifierHostRegistered();
    void onStatusNotifierHostUnregistered();

private:
    void watchXembedTray();
    void watchStatusNotifierWatcher();
    void readStatusNotifierWatcher();
    void changeHosts(bool xembed, const StatusNotifierHosts& sni);

    bool m_xembedHost = false;
    StatusNotifierHosts m_sni;
    bool m_filtering = false;
    unsigned m_selection = 0;        // the tray selection's atom
    unsigned char m_xfixesEvent = 0; // the extension's first event code
};

} // namespace quelvane
