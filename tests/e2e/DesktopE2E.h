#pragma once

// A whole desktop on a private display instead of openbox and a bare tray: its own window manager,
// shell and daemons, each a child of the test on a private session bus, with copies of the program
// on it and the StatusNotifierItem side read back with gdbus.
#include "MonitorRun.h"
#include "StatusNotifierBus.h"
#include "support/X11Session.h"

#include <chrono>
#include <gtest/gtest.h>
#include <memory>
#include <QRect>
#include <QStringList>
#include <utility>
#include <vector>

namespace quelvane::e2e {

class DesktopE2E : public ::testing::Test
{
protected:
    void TearDown() override;

    // What the machine lacks, or a desktop that does not come up on it: a failure when the whole
    // suite runs, a skip otherwise. The caller returns when the test is skipped or has failed.
    void unavailable(const QString& why);
    // The programs and files not on this machine, among these (paths or names on PATH).
    static QStringList missing(const QStringList& needed);
    // The first of these paths that exists, else the first.
    static QString firstExisting(const QStringList& paths);

    // Starts a daemon of the desktop with its variables; its log is name.log in the session's folder.
    Child& startDaemon(const QString& name, const QString& program, const QStringList& arguments = {});
    // The environment of the desktop's processes and of the program's copies.
    QProcessEnvironment desktopEnvironment() const;
    bool nameOwned(const QString& busName) const;
    // The window manager holds the display.
    bool windowManagerUp() const;
    // The last lines of a daemon's log, for a message.
    QString logTail(const QString& name) const;

    Child& startMonitor(int periodMs);

    // Hidden with its item registered: not shown, not minimized, not one of the desktop's windows.
    bool inTray(qulonglong window) const;
    // Minimized and reachable: iconic and in the window manager's client list.
    bool minimized(qulonglong window) const { return monitors.minimized(window); }
    bool shown(qulonglong window) const { return monitors.shown(window); }
    // What the bus and the window show, for a failure's message.
    std::string state(qulonglong window) const;

    // The bounding box of the status colours in a strip of the screen (a panel), empty when none.
    QRect statusIconIn(const QRect& strip) const;

    X11Session session;
    // Variables of the desktop's session (NAME=value), set before the first daemon starts.
    QStringList variables;
    std::vector<std::pair<QString, std::unique_ptr<Child>>> daemons; // stopped after the copies
    MonitorRun monitors{session};
    StatusNotifierBus sni{[this](const QStringList& arguments) {
        return session.run(QStringLiteral("gdbus"), arguments).value_or(QByteArray());
    }};

private:
    QStringList sessionVariables() const;

    std::size_t started = 0;
};

} // namespace quelvane::e2e
