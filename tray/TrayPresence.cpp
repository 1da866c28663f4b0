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

bool trayAvailable()
{
    return QSystemTrayIcon::isSystemTrayAvailable();
}

} // namespace

TrayPresence::TrayPresence(QWidget* mainWindow, QMenu* menu)
    : m_window(mainWindow), m_menu(menu), m_hosts(new TrayHostWatcher(this))
{
    makeEntry();
    connect(m_hosts, &TrayHostWatcher::hostAppeared, this, &TrayPresence::onHostAppeared);
    connect(m_hosts, &TrayHostWatcher::hostGone, this, &TrayPresence::onHostGone);
}

void TrayPresence::makeEntry()
{
    delete m_icon;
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
    m_icon->hide();
}

void TrayPresence::update(Operation code)
{
    switch (code) {
    case Add:
        if (present())
            return;
        m_icon->setIcon(QApplication::windowIcon());
        m_icon->setToolTip(QString::fromUtf8(TrayTip));
        m_icon->show();
        return;
    case Delete:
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
    return m_icon->isVisible();
}

void TrayPresence::hideIntoTray()
{
    if (!m_window)
        return;
    if (!trayAvailable()) {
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

void TrayPresence::onHostAppeared()
{
    if (!present())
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
