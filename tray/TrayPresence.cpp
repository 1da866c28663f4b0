#include "tray/TrayPresence.h"

#include "app/FocusedFormTracker.h"
#include "tray/InitialMapState.h"
#include "tray/TrayHostWatcher.h"

#include <QApplication>
#include <QMenu>
#include <QTimer>
#include <QWidget>

namespace quelvane {

const char* const TrayTip = "Готовые к отправке платежи TRAMESK";

namespace {

constexpr int ItemHostGraceMs = 1000;

} // namespace

TrayPresence::TrayPresence(QWidget* mainWindow, QMenu* menu)
    : m_window(mainWindow), m_menu(menu), m_hosts(new TrayHostWatcher(this))
{
    m_itemHostGrace.setSingleShot(true);
    m_itemHostGrace.setInterval(ItemHostGraceMs);
    connect(&m_itemHostGrace, &QTimer::timeout, this, &TrayPresence::onHostAppeared);
    m_trayWasUp = trayUp();
    connect(m_hosts, &TrayHostWatcher::hostsChanged, this, &TrayPresence::onHostsChanged);
}

void TrayPresence::makeEntry()
{
    delete m_icon;
    if (m_road == Road::Undecided)
        m_road = m_hosts->statusNotifierWatcherSaysHost() ? Road::StatusNotifier : Road::XEmbed;
    m_icon = new QSystemTrayIcon(this);
    m_icon->setObjectName(QStringLiteral("trayEntry"));
    // The entry's own menu: Qt opens it at the pointer on XEmbed trays and exports it over
    // DBusMenu to StatusNotifierItem hosts, which open it where they choose.
    if (m_menu)
        m_icon->setContextMenu(m_menu);
    // The click arrives inside the tray widget's own mouse handler, and deleting the entry
    // destroys that widget: act once the event has been handled.
    connect(m_icon, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        QMetaObject::invokeMethod(
            this, [this, reason] { onActivated(reason); }, Qt::QueuedConnection);
    });
}

TrayPresence::~TrayPresence()
{
    if (m_icon)
        m_icon->hide();
}

void TrayPresence::update(Operation code)
{
    switch (code) {
    case Add:
        if (present())
            return;
        if (!m_icon)
            makeEntry();
        m_icon->setIcon(QApplication::windowIcon());
        m_icon->setToolTip(QString::fromUtf8(TrayTip));
        m_icon->show();
        return;
    case Delete:
        if (m_icon)
            m_icon->hide();
        return;
    case Modify:
        if (present())
            m_icon->setIcon(QApplication::windowIcon());
        return;
    default:
        return;
    }
}

bool TrayPresence::present() const
{
    return m_icon && m_icon->isVisible();
}

bool TrayPresence::hostFor(Road road) const
{
    if (road == Road::StatusNotifier)
        return m_hosts->statusNotifierHost();
    if (m_hosts->seesXembedTray())
        return m_hosts->xembedHost();
    // No X tray events here: Qt's own look for one.
    return QGuiApplication::platformName() == QLatin1String("xcb") &&
           QSystemTrayIcon::isSystemTrayAvailable();
}

bool TrayPresence::trayUp() const
{
    if (m_road == Road::Undecided)
        return hostFor(Road::StatusNotifier) || hostFor(Road::XEmbed);
    return hostFor(m_road) && QSystemTrayIcon::isSystemTrayAvailable();
}

void TrayPresence::hideIntoTray()
{
    if (!m_window)
        return;
    if (trayUp() && !m_icon)
        makeEntry(); // the road is picked now, so the tray is asked again below by that road
    if (!trayUp()) {
        fallBackToMinimized();
        return;
    }
    update(Add);
    // Only hidden: a minimized state left from the minimize request is cleared by the restore's
    // showNormal. Clearing it here would map the hidden window again on X11.
    m_window->hide();
}

void TrayPresence::restoreFromTray()
{
    if (!m_window) {
        update(Delete);
        return;
    }
    // Made the focused form first, so the focus it gets on showing does not send it back.
    FocusedFormTracker::instance().setFocusedForm(m_window);
    setInitialMapState(*m_window, false);
    m_window->showNormal();
    m_window->raise();
    m_window->activateWindow();
    // The entry goes once a double click would have ended: its second click then lands on the
    // icon, not on whatever the shrinking tray uncovers, which would take the focus.
    QTimer::singleShot(QApplication::doubleClickInterval(), this, [this] {
        if (shownNormally())
            update(Delete);
    });
}

bool TrayPresence::shownNormally() const
{
    return m_window && m_window->isVisible() && !m_window->isMinimized();
}

void TrayPresence::restoredByDesktop()
{
    if (m_window)
        FocusedFormTracker::instance().setFocusedForm(m_window);
}

void TrayPresence::onActivated(QSystemTrayIcon::ActivationReason reason)
{
    switch (reason) {
    case QSystemTrayIcon::Trigger:
    case QSystemTrayIcon::DoubleClick:
        // The first click of a double click has already restored; the second changes nothing.
        if (present() && !shownNormally())
            restoreFromTray();
        return;
    default:
        return; // a right click opens the entry's own menu
    }
}

void TrayPresence::fallBackToMinimized()
{
    // No notification area to live in: an ordinary minimized window the desktop can bring back.
    update(Delete);
    if (!m_window || (m_window->isVisible() && m_window->isMinimized()))
        return;
    setInitialMapState(*m_window, true);
    m_window->showMinimized();
}

void TrayPresence::onHostsChanged()
{
    const bool up = trayUp();
    const bool cameUp = up && !m_trayWasUp;
    m_trayWasUp = up;
    if (!up) {
        m_itemHostGrace.stop();
        onHostGone();
    } else if (m_itemHostGrace.isActive() && m_hosts->statusNotifierHost()) {
        m_itemHostGrace.stop();
        onHostAppeared();
    } else if (cameUp && m_road == Road::Undecided && !m_hosts->statusNotifierHost()) {
        m_itemHostGrace.start();
    } else if (cameUp) {
        onHostAppeared();
    }
}

void TrayPresence::onHostAppeared()
{
    if (!trayUp())
        return;
    if (m_icon && !present())
        makeEntry();
    // Minimized only because there was no notification area: into it now, as on a minimize.
    if (m_window && m_window->isVisible() && m_window->isMinimized())
        hideIntoTray();
}

void TrayPresence::onHostGone()
{
    // Hidden in a tray that is no more: minimized, so the desktop can still bring it back.
    if (m_window && !m_window->isVisible())
        fallBackToMinimized();
}

} // namespace quelvane
