#pragma once

#include <QObject>
#include <QPointer>
#include <QSystemTrayIcon>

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
    void makeEntry();
    void onActivated(QSystemTrayIcon::ActivationReason reason);
    void fallBackToMinimized();
    bool shownNormally() const;
    void onHostAppeared();
    void onHostGone();

    QPointer<QWidget> m_window;
    QPointer<QMenu> m_menu;
    // Made again when a notification area comes, so the entry is announced to the new one.
    QSystemTrayIcon* m_icon = nullptr;
    TrayHostWatcher* m_hosts = nullptr;
};

extern const char* const TrayTip; // UTF-8

} // namespace quelvane
