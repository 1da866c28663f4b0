#pragma once

#include "support/X11Session.h"

#include <memory>
#include <optional>
#include <QByteArray>
#include <QImage>
#include <QJsonObject>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <sys/types.h>

namespace quelvane::e2e {

// One private Wayland desktop: sway on its headless backend with XWayland, a session bus, and
// waybar with its tray as the StatusNotifierItem host. sway refuses to run as root, so under root
// everything runs as an unprivileged user made for the tests.
class WaylandSession
{
public:
    WaylandSession();
    ~WaylandSession();

    // The tools a Wayland run needs; empty when all are there.
    static QStringList missingTools();

    bool start(); // false with a reason in error()
    const QString& error() const { return m_error; }
    QString folder() const { return m_dir.path(); }
    // What a program of the session finds: its Wayland and X displays and its bus.
    QProcessEnvironment environment() const;

    // Gives a folder to the session's user, so its programs may use it.
    bool handOver(const QString& path) const;
    // Starts a program of the session, as its user.
    std::unique_ptr<Child> startProgram(const QString& program, const QStringList& arguments,
                                        const QString& workingDirectory, const QString& logFile) const;
    // Runs a client of the session; its standard output, or nothing when it failed.
    std::optional<QByteArray> run(const QString& tool, const QStringList& arguments) const;

    QImage screenshot() const;                          // grim
    QJsonObject windowNamed(const QString& name) const; // from sway's tree; empty when absent

private:
    QStringList asUser(const QString& program, const QStringList& arguments, QString& runner) const;

    QTemporaryDir m_dir;
    QString m_error;
    uid_t m_uid = 0;
    gid_t m_gid = 0;
    bool m_switchUser = false;
    QString m_busAddress;
    QString m_waylandDisplay;
    QString m_xDisplay;
    std::unique_ptr<Child> m_bus;
    std::unique_ptr<Child> m_sway;
    std::unique_ptr<Child> m_bar;
};

} // namespace quelvane::e2e
