#include "tray/DesktopNotifier.h"

#include <QApplication>
#include <QIcon>
#include <QImage>

#if QUELVANE_HAVE_QTDBUS
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QStringList>
#include <QVariantMap>
#endif

namespace quelvane {

namespace {

// The name the program's desktop entry and its icon go by.
const QString ProgramName = QStringLiteral("quelvane");

#if QUELVANE_HAVE_QTDBUS
// The notification's picture as the service takes it (its "image-data" hint).
struct NoticeImage
{
    QImage rgba;
};

QDBusArgument& operator<<(QDBusArgument& out, const NoticeImage& image)
{
    const QImage& i = image.rgba;
    out.beginStructure();
    out << i.width() << i.height() << int(i.bytesPerLine()) << true << 8 << 4
        << QByteArray(reinterpret_cast<const char*>(i.constBits()), i.sizeInBytes());
    out.endStructure();
    return out;
}

const QDBusArgument& operator>>(const QDBusArgument& in, NoticeImage&)
{
    return in; // only ever sent
}
#endif

} // namespace

} // namespace quelvane

#if QUELVANE_HAVE_QTDBUS
Q_DECLARE_METATYPE(quelvane::NoticeImage)
#endif

namespace quelvane {

DesktopNotifier::DesktopNotifier(QObject* parent) : QObject(parent)
{
#if QUELVANE_HAVE_QTDBUS
    qDBusRegisterMetaType<NoticeImage>();
#endif
}

void DesktopNotifier::cycleEnded(StatusImage status, const QString& caption, int records,
                                 const QString& reason)
{
    const auto notice = m_gate.cycleEnded(status, NoticeGate::Clock::now(), caption, records, reason);
    if (m_enabled && notice)
        send(*notice);
}

void DesktopNotifier::send(const StatusNotice& notice)
{
#if QUELVANE_HAVE_QTDBUS
    if (m_waiting) {
        m_queued = notice; // the newest wins: it replaces the bubble anyway
        return;
    }
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return;
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.Notifications"), QStringLiteral("/org/freedesktop/Notifications"),
        QStringLiteral("org.freedesktop.Notifications"), QStringLiteral("Notify"));
    QVariantMap hints;
    hints.insert(QStringLiteral("desktop-entry"), ProgramName);
    // The status picture, as the tray shows it, whatever icon theme the desktop has.
    const QImage picture =
        QApplication::windowIcon().pixmap(QSize(16, 16)).toImage().convertToFormat(QImage::Format_RGBA8888);
    if (!picture.isNull())
        hints.insert(QStringLiteral("image-data"), QVariant::fromValue(NoticeImage{picture}));
    // app name, the bubble to replace, the program's icon, summary, body, no actions, hints, the
    // server's own timeout
    call << ProgramName << m_bubble << ProgramName << notice.title << notice.body << QStringList() << hints
         << -1;
    m_waiting = true;
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* answered) {
        answered->deleteLater();
        const QDBusPendingReply<quint32> reply = *answered;
        // A service that is gone or refused keeps the last id: a new service gives a new one.
        if (reply.isValid() && reply.value() != 0)
            m_bubble = reply.value();
        m_waiting = false;
        if (std::optional<StatusNotice> next = std::exchange(m_queued, std::nullopt))
            send(*next);
    });
#else
    Q_UNUSED(notice);
#endif
}

} // namespace quelvane
