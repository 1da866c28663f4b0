/*
 * Builds a throwaway desktop in a temporary folder, then lets tests start programs in it and read
 * its state back. start() writes the configuration, then brings up the bus, sway and waybar in
 * that order, waiting on each because the later ones need the addresses announced earlier. Those
 * addresses are kept in members, and environment() turns them into variables, so what it returns
 * grows as start() advances. Session programs pass through asUser(), which drops root where
 * needed. screenshot() and windowNamed() query the running desktop through run(), so they need a
 * start() that returned true.
 */
#include "WaylandSession.h"

#include "support/TestSupport.h"

#include <pwd.h>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QStandardPaths>
#include <unistd.h>

namespace quelvane::e2e {

namespace {

const char* const TestUser = "quelvane-e2e";

// Made once for all tests; a parallel test may have made it first.
bool testUser(uid_t& uid, gid_t& gid)
{
    if (::getpwnam(TestUser) == nullptr) {
        QProcess p;
        p.start(toolPath(QStringLiteral("useradd")),
                {QStringLiteral("--system"), QStringLiteral("--no-create-home"), QStringLiteral("--shell"),
                 QStringLiteral("/usr/sbin/nologin"), QString::fromLatin1(TestUser)});
        // The outcome of useradd is not examined: the second lookup below decides. If another test
        // wins the race, useradd fails here but the user is still found.
        p.waitForFinished(30000);
    }
    const passwd* user = ::getpwnam(TestUser);
    if (!user)
        return false;
    // The ids are copied out at once because getpwnam may return static storage that a later call
    // overwrites.
    uid = user->pw_uid;
    gid = user->pw_gid;
    return true;
}

// Depth-first search that returns the first match, the node itself before its children. An empty
// object means not found. A null name in the JSON reads as an empty string, so nameless containers
// do not match a real name.
QJsonObject findNode(const QJsonObject& node, const QString& name)
{
    if (node.value(QStringLiteral("name")).toString() == name)
        return node;
    // sway lists floating windows apart from tiled ones, so both arrays have to be searched.
    for (const QString& key : {QStringLiteral("nodes"), QStringLiteral("floating_nodes")})
        for (const QJsonValue& child : node.value(key).toArray()) {
            const QJsonObject found = findNode(child.toObject(), name);
            if (!found.isEmpty())
                return found;
        }
    return {};
}

} // namespace

WaylandSession::WaylandSession() = default;

WaylandSession::~WaylandSession()
{
    // Clients go before what they connect to: waybar, then sway, then the bus. m_dir, which holds
    // their sockets and logs, is destroyed after this body has run.
    m_bar.reset();
    m_sway.reset();
    m_bus.reset();
}

QStringList WaylandSession::missingTools()
{
    QStringList missing;
    QStringList tools{QStringLiteral("sway"),  QStringLiteral("swaymsg"),  QStringLiteral("waybar"),
                      QStringLiteral("grim"),  QStringLiteral("Xwayland"), QStringLiteral("dbus-daemon"),
                      QStringLiteral("gdbus"), QStringLiteral("xdotool")};
    // Only a root run switches users, by the same test as in start(), so other runs are not
    // reported as lacking these two.
    if (::geteuid() == 0)
        tools << QStringLiteral("useradd") << QStringLiteral("setpriv");
    for (const QString& t : tools)
        if (QStandardPaths::findExecutable(t).isEmpty())
            missing << t;
    return missing;
}

// Returns the argument list and puts the executable to start in runner; the two belong together.
// Without a user switch both pass through unchanged. With uid and gid 998, sway -c F becomes
// setpriv --reuid=998 --regid=998 --clear-groups sway -c F. setpriv replaces itself with the
// program, so the process started is the program itself.
QStringList WaylandSession::asUser(const QString& program, const QStringList& arguments,
                                   QString& runner) const
{
    if (!m_switchUser) {
        runner = program;
        return arguments;
    }
    runner = toolPath(QStringLiteral("setpriv"));
    return QStringList{QStringLiteral("--reuid=%1").arg(m_uid), QStringLiteral("--regid=%1").arg(m_gid),
                       QStringLiteral("--clear-groups"), program} +
           arguments;
}

QProcessEnvironment WaylandSession::environment() const
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    const QString home = m_dir.filePath(QStringLiteral("home"));
    env.insert(QStringLiteral("HOME"), home);
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), home + QStringLiteral("/.config"));
    env.insert(QStringLiteral("XDG_CACHE_HOME"), home + QStringLiteral("/.cache"));
    // sway creates its sockets in this folder, and windowNamed() looks for the IPC socket there.
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), m_dir.filePath(QStringLiteral("runtime")));
    // What a Wayland session's log-in sets: Qt on its own would pick its Wayland platform.
    env.insert(QStringLiteral("XDG_SESSION_TYPE"), QStringLiteral("wayland"));
    env.remove(QStringLiteral("QT_QPA_PLATFORM"));
    env.remove(QStringLiteral("XAUTHORITY"));
    // Prints never reach the machine's spooler: this one does not exist, so a print fails.
    env.insert(QStringLiteral("CUPS_SERVER"), m_dir.filePath(QStringLiteral("no-cupsd.sock")));
    env.insert(QStringLiteral("WAYLAND_DISPLAY"), m_waylandDisplay);
    env.insert(QStringLiteral("DISPLAY"), m_xDisplay);
    env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), m_busAddress);
    // An address not known yet must be unset, not empty or inherited; otherwise a child could
    // reach the desktop the tests were launched from.
    if (m_waylandDisplay.isEmpty())
        env.remove(QStringLiteral("WAYLAND_DISPLAY"));
    if (m_xDisplay.isEmpty())
        env.remove(QStringLiteral("DISPLAY"));
    if (m_busAddress.isEmpty())
        env.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
    return env;
}

bool WaylandSession::handOver(const QString& path) const
{
    if (!m_switchUser)
        return true;
    QProcess p;
    p.start(toolPath(QStringLiteral("chown")),
            {QStringLiteral("-R"), QStringLiteral("%1:%2").arg(m_uid).arg(m_gid), path});
    // waitForFinished is also false when chown could not be started or ran past 30 seconds.
    return p.waitForFinished(30000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

// The environment is taken at the moment of the call, so a program started before the displays are
// known does not get them. The caller owns the Child and has to check started().
std::unique_ptr<Child> WaylandSession::startProgram(const QString& program, const QStringList& arguments,
                                                    const QString& workingDirectory,
                                                    const QString& logFile) const
{
    QString runner;
    const QStringList args = asUser(program, arguments, runner);
    return std::make_unique<Child>(runner, args, environment(), workingDirectory, logFile);
}

std::optional<QByteArray> WaylandSession::run(const QString& name, const QStringList& arguments) const
{
    QString runner;
    const QStringList args = asUser(toolPath(name), arguments, runner);
    return runClient(runner, args, environment(), std::chrono::seconds(10));
}

// Each failure sets m_error and returns at once; children already started stay in their members
// until the destructor.
bool WaylandSession::start()
{
    if (!m_dir.isValid()) {
        m_error = QStringLiteral("no temporary folder");
        return false;
    }
    // This has to come first: handOver() and asUser() both depend on m_switchUser and the ids.
    if (::geteuid() == 0) {
        m_switchUser = true;
        if (!testUser(m_uid, m_gid)) {
            m_error =
                QStringLiteral("could not make the user %1 for sway").arg(QString::fromLatin1(TestUser));
            return false;
        }
    }
    const QDir dir(m_dir.path());
    dir.mkpath(QStringLiteral("home/.config/waybar"));
    dir.mkpath(QStringLiteral("runtime"));
    // The XDG rules want the runtime folder accessible to its owner alone. The later chown changes
    // the owner and keeps this mode.
    QFile::setPermissions(dir.filePath(QStringLiteral("runtime")),
                          QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    test::writeFile(m_dir, QStringLiteral("home/.config/waybar/config"),
                    R"({"layer": "top", "position": "top", "height": 30, "modules-right": ["tray"],
                        "tray": {"icon-size": 22, "spacing": 4}})");
    test::writeFile(m_dir, QStringLiteral("home/.config/waybar/style.css"),
                    "window#waybar { background: #404040; }\n");
    const QString displays = dir.filePath(QStringLiteral("displays"));
    // sway gives its exec children both display names, and the shell writes them to a .part file.
    // The rename makes the final file appear complete, so the wait below cannot read a
    // half-written one.
    test::writeFile(
        m_dir, QStringLiteral("sway.conf"),
        QStringLiteral("output HEADLESS-1 resolution 1024x768\n"
                       "xwayland enable\n"
                       "exec sh -c 'echo \"$WAYLAND_DISPLAY $DISPLAY\" > %1.part && mv %1.part %1'\n")
            .arg(displays)
            .toUtf8());
    // Comes after the last file is written, since whatever root creates later would not be covered
    // by the recursive chown.
    if (!handOver(m_dir.path())) {
        m_error = QStringLiteral("could not hand the session folder to the sway user");
        return false;
    }

    // --nofork keeps the daemon as our direct child, and --print-address=1 sends the address to
    // the standard output that firstLine() reads.
    m_bus = startProgram(
        toolPath(QStringLiteral("dbus-daemon")),
        {QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--print-address=1"),
         QStringLiteral("--address=unix:path=") + dir.filePath(QStringLiteral("runtime/bus"))},
        m_dir.path(), QString());
    m_busAddress = m_bus->started() ? QString::fromUtf8(firstLine(*m_bus)) : QString();
    if (m_busAddress.isEmpty()) {
        m_error = QStringLiteral("dbus-daemon gave no address");
        return false;
    }

    // Taken after m_busAddress is set, so sway gets the bus. The WLR_ variables are for sway
    // alone, so its Child is made here and not by startProgram().
    QProcessEnvironment swayEnv = environment();
    QString runner;
    const QStringList args =
        asUser(toolPath(QStringLiteral("sway")),
               {QStringLiteral("-c"), dir.filePath(QStringLiteral("sway.conf"))}, runner);
    swayEnv.insert(QStringLiteral("WLR_BACKENDS"), QStringLiteral("headless"));
    swayEnv.insert(QStringLiteral("WLR_LIBINPUT_NO_DEVICES"), QStringLiteral("1"));
    swayEnv.insert(QStringLiteral("WLR_RENDERER"), QStringLiteral("pixman"));
    m_sway = std::make_unique<Child>(runner, args, swayEnv, m_dir.path(),
                                     dir.filePath(QStringLiteral("sway.log")));
    if (!m_sway->started() ||
        !test::waitFor([&] { return QFile::exists(displays); }, std::chrono::seconds(20))) {
        m_error = QStringLiteral("sway did not start (see sway.log)");
        return false;
    }
    QFile names(displays);
    names.open(QIODevice::ReadOnly);
    // simplified() drops the newline from echo. If either name is missing, one part remains and
    // value(1) is empty: " :1" gives ":1" as part 0 and nothing as part 1, which the check below
    // rejects.
    const QStringList parts = QString::fromUtf8(names.readAll()).simplified().split(QLatin1Char(' '));
    m_waylandDisplay = parts.value(0);
    m_xDisplay = parts.value(1);
    if (m_waylandDisplay.isEmpty() || m_xDisplay.isEmpty()) {
        m_error = QStringLiteral("sway named no Wayland or X display");
        return false;
    }

    // Needs both displays set, as startProgram() passes them on through environment().
    m_bar = startProgram(toolPath(QStringLiteral("waybar")), {}, m_dir.path(),
                         dir.filePath(QStringLiteral("waybar.log")));
    // Until the watcher is on the bus gdbus fails, run() gives nothing and the empty fallback
    // makes the wait try again. A running waybar is not enough: its tray has to have registered as
    // host.
    const bool hosting =
        m_bar->started() && test::waitFor([&] {
            return run(QStringLiteral("gdbus"),
                       {QStringLiteral("call"), QStringLiteral("--session"), QStringLiteral("-d"),
                        QStringLiteral("org.kde.StatusNotifierWatcher"), QStringLiteral("-o"),
                        QStringLiteral("/StatusNotifierWatcher"), QStringLiteral("-m"),
                        QStringLiteral("org.freedesktop.DBus.Properties.Get"),
                        QStringLiteral("org.kde.StatusNotifierWatcher"),
                        QStringLiteral("IsStatusNotifierHostRegistered")})
                .value_or(QByteArray())
                .contains("true");
        });
    if (!hosting) {
        m_error = QStringLiteral("waybar's tray did not become the StatusNotifierItem host");
        return false;
    }
    return true;
}

QImage WaylandSession::screenshot() const
{
    QImage image;
    // "-" makes grim write the PNG to standard output. A failed run or undecodable data leaves a
    // null image.
    if (const auto png = run(QStringLiteral("grim"), {QStringLiteral("-")}))
        image.loadFromData(*png, "PNG");
    return image;
}

QJsonObject WaylandSession::windowNamed(const QString& name) const
{
    // QDir::System is needed because entryList() otherwise leaves sockets out. The runtime folder
    // is private to this session, so the first match is its own sway.
    const QStringList sockets = QDir(m_dir.filePath(QStringLiteral("runtime")))
                                    .entryList({QStringLiteral("sway-ipc.*.sock")}, QDir::System);
    if (sockets.isEmpty())
        return {};
    const auto tree = run(QStringLiteral("swaymsg"),
                          {QStringLiteral("-s"), m_dir.filePath(QStringLiteral("runtime/")) + sockets.first(),
                           QStringLiteral("-t"), QStringLiteral("get_tree")});
    // A failed swaymsg and unreadable JSON both end as an empty object, the same as a window that
    // is absent.
    return tree ? findNode(QJsonDocument::fromJson(*tree).object(), name) : QJsonObject();
}

} // namespace quelvane::e2e
