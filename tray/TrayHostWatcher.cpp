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
#include <QDBusServiceWatcher>
#endif

namespace quelvane {

namespace {

#if QUELVANE_HAVE_QTDBUS
const QString StatusNotifierWatcher = QStringLiteral("org.kde.StatusNotifierWatcher");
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
                setHosts(m_xembedHost, !newOwner.isEmpty());
            });
    m_sniHost = bus.interface()->isServiceRegistered(StatusNotifierWatcher);
#endif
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
        setHosts(notify->subtype == XCB_XFIXES_SELECTION_EVENT_SET_SELECTION_OWNER &&
                     notify->owner != XCB_NONE,
                 m_sniHost);
#else
    Q_UNUSED(eventType);
    Q_UNUSED(message);
#endif
    return false; // Qt sees the event too
}

void TrayHostWatcher::setHosts(bool xembed, bool sni)
{
    const bool before = hostPresent();
    m_xembedHost = xembed;
    m_sniHost = sni;
    if (hostPresent() == before)
        return;
    if (hostPresent())
        Q_EMIT hostAppeared();
    else
        Q_EMIT hostGone();
}

} // namespace quelvane
