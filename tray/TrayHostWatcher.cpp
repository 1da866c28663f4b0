#include "tray/TrayHostWatcher.h"

#include <QGuiApplication>

#if QUELVANE_HAVE_XCB_XFIXES
#include <cstdlib>
#include <xcb/xcb.h>
#include <xcb/xfixes.h>
#endif

#if QUELVANE_HAVE_QTDBUS
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusServiceWatcher>
#include <QDBusVariant>
#endif

namespace quelvane {

namespace {

#if QUELVANE_HAVE_QTDBUS
const QString StatusNotifierWatcher = QStringLiteral("org.kde.StatusNotifierWatcher");
const QString WatcherPath = QStringLiteral("/StatusNotifierWatcher");
// A watcher that does not answer within this is taken to have no host for now; it is asked again
// on its next signal or owner change.
constexpr int WatcherReplyMs = 2000;

QDBusMessage hostRegisteredQuestion()
{
    QDBusMessage question = QDBusMessage::createMethodCall(StatusNotifierWatcher, WatcherPath,
                                                           QStringLiteral("org.freedesktop.DBus.Properties"),
                                                           QStringLiteral("Get"));
    question << StatusNotifierWatcher << QStringLiteral("IsStatusNotifierHostRegistered");
    return question;
}

QDBusMessage namesQuestion()
{
    return QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
        QStringLiteral("org.freedesktop.DBus"), QStringLiteral("ListNames"));
}

bool saysRegistered(const QDBusMessage& reply)
{
    return reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty() &&
           reply.arguments().constFirst().value<QDBusVariant>().variant().toBool();
}

QStringList namesIn(const QDBusMessage& reply)
{
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return {};
    return reply.arguments().constFirst().toStringList();
}
#endif

} // namespace

TrayHostWatcher::TrayHostWatcher(QObject* parent) : QObject(parent)
{
    watchXembedTray();
    watchStatusNotifierWatcher();
}

TrayHostWatcher::~TrayHostWatcher()
{
    if (m_filtering && QCoreApplication::instance())
        QCoreApplication::instance()->removeNativeEventFilter(this);
}

void TrayHostWatcher::watchXembedTray()
{
#if QUELVANE_HAVE_XCB_XFIXES
    const auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    xcb_connection_t* connection = x11 ? x11->connection() : nullptr;
    if (!connection)
        return;
    const xcb_query_extension_reply_t* extension = xcb_get_extension_data(connection, &xcb_xfixes_id);
    if (!extension || !extension->present)
        return;
    // The extension's events only come once the client has named the version it speaks.
    free(xcb_xfixes_query_version_reply(
        connection, xcb_xfixes_query_version(connection, XCB_XFIXES_MAJOR_VERSION, XCB_XFIXES_MINOR_VERSION),
        nullptr));

    // The tray of the screen the program runs on, as the XEmbed tray protocol names it.
    int screenNumber = 0;
    char* host = nullptr;
    int displayNumber = 0;
    if (xcb_parse_display(nullptr, &host, &displayNumber, &screenNumber))
        free(host);
    xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(connection));
    for (int i = 0; i < screenNumber && screens.rem > 0; ++i)
        xcb_screen_next(&screens);
    if (screens.rem <= 0)
        return;
    const xcb_window_t root = screens.data->root;

    const QByteArray name = "_NET_SYSTEM_TRAY_S" + QByteArray::number(screenNumber);
    xcb_intern_atom_reply_t* atom = xcb_intern_atom_reply(
        connection, xcb_intern_atom(connection, 0, uint16_t(name.size()), name.constData()), nullptr);
    if (!atom)
        return;
    m_selection = atom->atom;
    free(atom);
    m_xfixesEvent = extension->first_event;

    QCoreApplication::instance()->installNativeEventFilter(this);
    m_filtering = true;
    xcb_xfixes_select_selection_input(connection, root, m_selection,
                                      XCB_XFIXES_SELECTION_EVENT_MASK_SET_SELECTION_OWNER |
                                          XCB_XFIXES_SELECTION_EVENT_MASK_SELECTION_WINDOW_DESTROY |
                                          XCB_XFIXES_SELECTION_EVENT_MASK_SELECTION_CLIENT_CLOSE);
    // Read after asking for the events, so an owner that comes in between is not missed.
    xcb_get_selection_owner_reply_t* owner =
        xcb_get_selection_owner_reply(connection, xcb_get_selection_owner(connection, m_selection), nullptr);
    m_xembedHost = owner && owner->owner != XCB_NONE;
    free(owner);
#endif
}

void TrayHostWatcher::watchStatusNotifierWatcher()
{
#if QUELVANE_HAVE_QTDBUS
    // The bus Qt's own tray entry uses; a desktop without one has no StatusNotifierItem tray.
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return;
    auto* watcher =
        new QDBusServiceWatcher(StatusNotifierWatcher, bus, QDBusServiceWatcher::WatchForOwnerChange, this);
    connect(watcher, &QDBusServiceWatcher::serviceOwnerChanged, this,
            [this](const QString&, const QString&, const QString& newOwner) {
                StatusNotifierHosts sni = m_sni;
                sni.setWatcher(!newOwner.isEmpty());
                changeHosts(m_xembedHost, sni);
                if (!newOwner.isEmpty())
                    readStatusNotifierWatcher();
            });
    // The hosts' names, coming and going, by their namespaces: the bus matches no finer prefix, and
    // Qt makes "org.kde*" the namespace org.kde (with the dot it would match nothing).
    auto* hostNames = new QDBusServiceWatcher(QString(), bus, QDBusServiceWatcher::WatchForOwnerChange, this);
    hostNames->setWatchedServices({QStringLiteral("org.kde*"), QStringLiteral("org.freedesktop*")});
    connect(hostNames, &QDBusServiceWatcher::serviceOwnerChanged, this,
            [this](const QString& name, const QString&, const QString& newOwner) {
                if (!StatusNotifierHosts::isHostName(name))
                    return;
                StatusNotifierHosts sni = m_sni;
                if (newOwner.isEmpty())
                    sni.nameGone(name);
                else
                    sni.nameCame(name);
                changeHosts(m_xembedHost, sni);
            });
    bus.connect(StatusNotifierWatcher, WatcherPath, StatusNotifierWatcher,
                QStringLiteral("StatusNotifierHostRegistered"), this, SLOT(onStatusNotifierHostRegistered()));
    bus.connect(StatusNotifierWatcher, WatcherPath, StatusNotifierWatcher,
                QStringLiteral("StatusNotifierHostUnregistered"), this,
                SLOT(onStatusNotifierHostUnregistered()));

    // Read at once at the start, so the first minimize already knows where it can go.
    if (!bus.interface()->isServiceRegistered(StatusNotifierWatcher))
        return;
    m_sni.setWatcher(true);
    m_sni.setWatcherSays(saysRegistered(bus.call(hostRegisteredQuestion(), QDBus::Block, WatcherReplyMs)));
    m_sni.setOwnedNames(namesIn(bus.call(namesQuestion(), QDBus::Block, WatcherReplyMs)));
#endif
}

void TrayHostWatcher::readStatusNotifierWatcher()
{
#if QUELVANE_HAVE_QTDBUS
    // Asked without waiting: a watcher that hangs must not hold the window.
    QDBusConnection bus = QDBusConnection::sessionBus();
    auto* said = new QDBusPendingCallWatcher(bus.asyncCall(hostRegisteredQuestion(), WatcherReplyMs), this);
    connect(said, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* call) {
        call->deleteLater();
        StatusNotifierHosts sni = m_sni;
        sni.setWatcherSays(saysRegistered(QDBusPendingReply<>(*call).reply()));
        changeHosts(m_xembedHost, sni);
    });
    auto* listed = new QDBusPendingCallWatcher(bus.asyncCall(namesQuestion(), WatcherReplyMs), this);
    connect(listed, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* call) {
        call->deleteLater();
        StatusNotifierHosts sni = m_sni;
        sni.setOwnedNames(namesIn(QDBusPendingReply<>(*call).reply()));
        changeHosts(m_xembedHost, sni);
    });
#endif
}

void TrayHostWatcher::onStatusNotifierHostRegistered()
{
    readStatusNotifierWatcher();
}

void TrayHostWatcher::onStatusNotifierHostUnregistered()
{
    // A host went: none until the watcher is asked again, and then only while a host's name is left.
    StatusNotifierHosts sni = m_sni;
    sni.setWatcherSays(false);
    changeHosts(m_xembedHost, sni);
    readStatusNotifierWatcher();
}

bool TrayHostWatcher::nativeEventFilter(const QByteArray& eventType, void* message, qintptr* /*result*/)
{
#if QUELVANE_HAVE_XCB_XFIXES
    if (eventType != "xcb_generic_event_t" || !message)
        return false;
    const auto* event = static_cast<const xcb_generic_event_t*>(message);
    if ((event->response_type & 0x7f) != m_xfixesEvent + XCB_XFIXES_SELECTION_NOTIFY)
        return false;
    const auto* notify = static_cast<const xcb_xfixes_selection_notify_event_t*>(message);
    if (notify->selection == m_selection)
        changeHosts(notify->subtype == XCB_XFIXES_SELECTION_EVENT_SET_SELECTION_OWNER &&
                        notify->owner != XCB_NONE,
                    m_sni);
#else
    Q_UNUSED(eventType);
    Q_UNUSED(message);
#endif
    return false; // Qt sees the event too
}

void TrayHostWatcher::changeHosts(bool xembed, const StatusNotifierHosts& sni)
{
    const bool changed = xembed != m_xembedHost || sni.available() != m_sni.available() ||
                         sni.watcherSaysHost() != m_sni.watcherSaysHost();
    m_xembedHost = xembed;
    m_sni = sni;
    if (changed)
        Q_EMIT hostsChanged();
}

} // namespace quelvane
