#pragma once

#include <QObject>
#include <QPointer>
#include <QSystemTrayIcon>
#include <QTimer>

class QMenu;
class QWidget;

namespace quelvane {

class TrayHostWatcher;

// The tray entry of the main window and the hide/restore roads around it.
class TrayPresence : public QObject
{
    Q_OBJECT
public:
    enum Operation : int
    {
        Add = 1,
        Delete = 2,
        Modify = 3
    };

    // The entry shows the application icon and the fixed tooltip; `menu` is the entry's own menu
    // (opened by a right click on XEmbed trays, handed over D-Bus to StatusNotifierItem hosts).
    TrayPresence(QWidget* mainWindow, QMenu* menu);
    ~TrayPresence() override;

    // Add (only when absent), Delete, Modify (only when present); a value outside these does nothing.
    void update(Operation code);
    bool present() const;

    // The minimize road: add the entry, then hide the window (with no notification area on the
    // desktop, minimize it normally instead so it stays reachable).
    void hideIntoTray();
    // The restore road: show the window normally, as the focused form, and delete the entry.
    void restoreFromTray();
    // The desktop's restore road (window manager, taskbar) has brought the minimized window back:
    // made the focused form, as a restore from the tray does, so its focus does not send it back.
    void restoredByDesktop();

private:
    // The protocol of the entry. Qt picks it once per process, when the first entry is made, from
    // whether a StatusNotifierItem host is registered then; every later entry takes the same.
    enum class Road
    {
        Undecided,
        XEmbed,
        StatusNotifier
    };

    void makeEntry();
    void onActivated(QSystemTrayIcon::ActivationReason reason);
    void fallBackToMinimized();
    bool shownNormally() const;
    bool hostFor(Road road) const;
    bool trayUp() const;
    void onHostsChanged();
    void onHostAppeared();
    void onHostGone();

    QPointer<QWidget> m_window;
    QPointer<QMenu> m_menu;
    // Made only once a notification area is there, so that Qt picks the road of one that is; made
    // again when one comes, so the entry is announced to the new one.
    QSystemTrayIcon* m_icon = nullptr;
    TrayHostWatcher* m_hosts = nullptr;
    Road m_road = Road::Undecided;
    bool m_trayWasUp = false;
    // An XEmbed tray that comes first is given a moment for a StatusNotifierItem host to come too
    // (desktops that offer both start them together): the item is what such a desktop draws best.
    QTimer m_itemHostGrace;
};

extern const char* const TrayTip; // UTF-8

} // namespace quelvane
