#pragma once

#include <QAbstractNativeEventFilter>
#include <QObject>

namespace quelvane {

// Tells when a notification area comes to the desktop or leaves it, from two events: the owner of
// the X tray selection (XEmbed trays) and the StatusNotifierItem watcher's name on the session
// bus. Nothing is polled: with no change it never wakes the program.
class TrayHostWatcher : public QObject, public QAbstractNativeEventFilter
{
    Q_OBJECT
public:
    explicit TrayHostWatcher(QObject* parent = nullptr);
    ~TrayHostWatcher() override;

    // Some notification area is on the desktop now, by either protocol.
    bool hostPresent() const { return m_xembedHost || m_sniHost; }

    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr* result) override;

Q_SIGNALS:
    void hostAppeared();
    void hostGone();

private:
    void watchXembedTray();
    void watchStatusNotifierWatcher();
    void setHosts(bool xembed, bool sni);

    bool m_xembedHost = false;
    bool m_sniHost = false;
    bool m_filtering = false;
    unsigned m_selection = 0;        // the tray selection's atom
    unsigned char m_xfixesEvent = 0; // the extension's first event code
};

} // namespace quelvane
