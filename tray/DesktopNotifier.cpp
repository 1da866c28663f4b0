#include "tray/DesktopNotifier.h"

#include "tray/StatusNotice.h"

#if QUELVANE_HAVE_QTDBUS
#include <QDBusConnection>
#include <QDBusMessage>
#include <QStringList>
#include <QVariantMap>
#endif

namespace quelvane {

namespace {

void send(const StatusNotice& notice)
{
#if QUELVANE_HAVE_QTDBUS
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return;
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.Notifications"), QStringLiteral("/org/freedesktop/Notifications"),
        QStringLiteral("org.freedesktop.Notifications"), QStringLiteral("Notify"));
    // app name, no notification to replace, no icon name, summary, body, no actions, no hints,
    // the server's own timeout
    call << QStringLiteral("quelvane") << 0u << QString() << notice.title << notice.body << QStringList()
         << QVariantMap() << -1;
    bus.send(call);
#else
    Q_UNUSED(notice);
#endif
}

} // namespace

void DesktopNotifier::cycleEnded(StatusImage status, const QString& caption, int records,
                                 const QString& reason)
{
    const StatusImage before = m_last;
    m_last = status;
    if (!m_enabled)
        return;
    if (const auto notice = noticeForChange(before, status, caption, records, reason))
        send(*notice);
}

} // namespace quelvane
