#pragma once

#include <QObject>
#include <QPoint>
#include <QPointer>
#include <QSystemTrayIcon>

class QMenu;
class QWidget;

namespace quelvane {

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

    // The entry shows the application icon and the fixed tooltip; `menu` opens on a right click.
    TrayPresence(QWidget* mainWindow, QMenu* menu);
    ~TrayPresence() override;

    // Add (only when absent), Delete, Modify (only when present); a value outside these does nothing.
    void update(Operation code);
    bool present() const;

    // The minimize road: add the entry, then hide the window (with no notification area on the
    // desktop, minimize it normally instead so it stays reachable).
    void hideIntoTray();
    // The restore road: delete the entry and show the window normally, as the focused form.
    void restoreFromTray();

private:
    void onActivated(QSystemTrayIcon::ActivationReason reason, QPoint cursor);
    void fallBackToMinimized();

    QPointer<QWidget> m_window;
    QPointer<QMenu> m_menu;
    // A notification area that restarts gets the entry back from Qt itself (it re-docks on the
    // new tray manager), so nothing here watches for it.
    QSystemTrayIcon* m_icon = nullptr;
};

extern const char* const TrayTip; // UTF-8

} // namespace quelvane
