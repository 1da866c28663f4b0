/*
 * Builds a private X desktop from child processes in a temporary folder, then observes and drives
 * it from outside through command-line X tools whose text output it parses. start() has to come
 * first, because it obtains the display number that environment() passes to later children and
 * tools. A bus has to be up before the programs meant to use it, since its address travels the
 * same way. Child owns the long-running processes, while runClient() handles short queries. Setup
 * failures leave their reason in m_error; failed queries give empty, zero or false results.
 */
#include "support/X11Session.h"

#include <csignal>
#include <QBuffer>
#include <QColor>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QThread>
#include <sys/prctl.h>

namespace quelvane::e2e {

namespace {

const QStringList& requiredTools()
{
    static const QStringList Tools = {QStringLiteral("Xvfb"),   QStringLiteral("openbox"),
                                      QStringLiteral("trayer"), QStringLiteral("xdotool"),
                                      QStringLiteral("xprop"),  QStringLiteral("xwininfo"),
                                      QStringLiteral("import")};
    return Tools;
}

int intAfter(const QString& text, const QString& label)
{
    // The label is escaped so that its punctuation is matched literally. A minus sign is accepted
    // because a window may start left of or above the screen. "Width: 640" gives 640; a missing
    // label gives 0, which callers cannot tell from a real zero.
    const QRegularExpression re(QRegularExpression::escape(label) + QStringLiteral("\\s*(-?\\d+)"));
    const QRegularExpressionMatch m = re.match(text);
    return m.hasMatch() ? m.captured(1).toInt() : 0;
}

} // namespace

QString toolPath(const QString& name)
{
    // With the bare name as fallback, a missing tool shows up later as a process that fails to
    // start, not as an empty program name.
    const QString path = QStandardPaths::findExecutable(name);
    return path.isEmpty() ? name : path;
}

QByteArray firstLine(Child& child)
{
    QByteArray text;
    QDeadlineTimer deadline(15s);
    // One read may deliver only part of a line, so output is collected until a newline, the
    // deadline or the end of the child. Text without a newline counts as no line. Whatever arrived
    // after the newline is dropped, so a later reader of the same child will not see it.
    while (!text.contains('\n') && !deadline.hasExpired() && child.running()) {
        child.process().waitForReadyRead(int(std::max<qint64>(deadline.remainingTime(), 1)));
        text += child.process().readAllStandardOutput();
    }
    return text.contains('\n') ? text.left(text.indexOf('\n')).trimmed() : QByteArray();
}

QStringList missingTools()
{
    QStringList missing;
    for (const QString& tool : requiredTools())
        if (QStandardPaths::findExecutable(tool).isEmpty())
            missing << tool;
    return missing;
}

Child::Child(const QString& program, const QStringList& arguments, const QProcessEnvironment& environment,
             const QString& workingDirectory, const QString& logFile)
{
    m_process.setProgram(program);
    m_process.setArguments(arguments);
    m_process.setProcessEnvironment(environment);
    if (!workingDirectory.isEmpty())
        m_process.setWorkingDirectory(workingDirectory);
    if (!logFile.isEmpty()) {
        // With a log file both channels go there and nothing is left to read through process(). A
        // child passed to firstLine() must therefore be created with an empty logFile, as Xvfb and
        // dbus-daemon are.
        m_process.setStandardOutputFile(logFile, QIODevice::Append);
        m_process.setStandardErrorFile(logFile, QIODevice::Append);
    } else {
        m_process.setStandardErrorFile(QProcess::nullDevice());
    }
    // Nothing outlives a test binary that is killed by its timeout.
    m_process.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGKILL); });
    // The kernel ties the parent-death signal to the thread that forks, so a Child has to be
    // created on a thread that lives as long as the process is needed.
    m_process.start();
    m_started = m_process.waitForStarted(10000);
}

Child::~Child()
{
    stop();
}

std::optional<int> Child::waitForExit(std::chrono::milliseconds deadline)
{
    // The state is tested first because waitForFinished() also returns false for a process that
    // has already ended, which would look like a timeout. A process ended by a signal has no
    // meaningful exit code and gives -1.
    if (m_process.state() != QProcess::NotRunning && !m_process.waitForFinished(int(deadline.count())))
        return std::nullopt;
    if (m_process.exitStatus() != QProcess::NormalExit)
        return -1;
    return m_process.exitCode();
}

void Child::stop()
{
    if (m_process.state() == QProcess::NotRunning)
        return;
    // A polite request first, so the program can clean up, then a kill after three seconds. The
    // second wait collects the killed process; in the worst case the call blocks for about six
    // seconds.
    m_process.terminate();
    if (!m_process.waitForFinished(3000)) {
        m_process.kill();
        m_process.waitForFinished(3000);
    }
}

const char* colourName(IconColour colour)
{
    switch (colour) {
    case IconColour::Red:
        return "red";
    case IconColour::Green:
        return "green";
    case IconColour::Yellow:
        return "yellow";
    case IconColour::None:
        break;
    }
    return "none";
}

IconColour dominantColour(const QImage& screen, const QRect& rect)
{
    int red = 0, green = 0, yellow = 0;
    // Clipping keeps pixel() inside the image. A null screenshot or a rectangle off the screen
    // leaves an empty area, so the loops do not run and the result is None.
    const QRect area = rect.intersected(screen.rect());
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x) {
            const QColor c = QColor::fromRgb(screen.pixel(x, y));
            if (c.hsvSaturation() < 110 || c.value() < 70)
                continue; // tray background, shading and highlight
            // Red sits around hue 0 and wraps past 359, hence its two-sided test. Hues between the
            // bands, such as 25 or 80, are counted for no colour, so blended edge pixels do not
            // vote.
            const int h = c.hsvHue();
            if (h < 20 || h > 340)
                ++red;
            else if (h >= 35 && h <= 75)
                ++yellow;
            else if (h >= 90 && h <= 160)
                ++green;
        }
    // The winner needs at least 40 pixels and three times the other two together. With 90 red, 20
    // yellow and 10 green, 90 is not below 3 * 30, so red wins; one more green pixel makes it 3 *
    // 31 = 93 and the answer None.
    const int best = std::max({red, green, yellow});
    // A ball fills much of its 22x22 cell; a few stray pixels are no status.
    if (best < 40 || best < 3 * (red + green + yellow - best))
        return IconColour::None;
    // No tie gets this far, since two equal counts would fail the threefold test above.
    return best == red ? IconColour::Red : best == green ? IconColour::Green : IconColour::Yellow;
}

X11Session::X11Session() = default;

X11Session::~X11Session()
{
    // Clients end before the display server they are connected to. Left to member destruction, the
    // order would be the reverse of declaration, and both buses would go before the tray host.
    // m_dir is declared first and so is removed last, after the processes using it have ended.
    m_tray.reset();
    m_bus.reset();
    m_systemBus.reset();
    m_wm.reset();
    m_xvfb.reset();
}

QProcessEnvironment X11Session::environment() const
{
    // Rebuilt on each call, so a program sees the display and bus addresses known when it is
    // started; a bus started later does not reach programs already running.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DISPLAY"), m_display);
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    // Private home, runtime, configuration and cache folders keep the user's own settings from
    // influencing a run, and a run from changing them.
    env.insert(QStringLiteral("HOME"), m_dir.filePath(QStringLiteral("home")));
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), m_dir.filePath(QStringLiteral("runtime")));
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), m_dir.filePath(QStringLiteral("home/.config")));
    env.insert(QStringLiteral("XDG_CACHE_HOME"), m_dir.filePath(QStringLiteral("home/.cache")));
    // Only the session's own bus: with none, Qt uses the XEmbed tray.
    if (m_busAddress.isEmpty())
        env.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
    else
        env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), m_busAddress);
    // Removing the variable does not cut programs off from a system bus: D-Bus libraries then fall
    // back to the machine's standard socket.
    if (m_systemBusAddress.isEmpty())
        env.remove(QStringLiteral("DBUS_SYSTEM_BUS_ADDRESS"));
    else
        env.insert(QStringLiteral("DBUS_SYSTEM_BUS_ADDRESS"), m_systemBusAddress);
    // Both would refer to the desktop the tests are launched from, not to the private display.
    env.remove(QStringLiteral("WAYLAND_DISPLAY"));
    env.remove(QStringLiteral("XAUTHORITY"));
    return env;
}

bool X11Session::start(WindowManager wm)
{
    if (!m_dir.isValid()) {
        m_error = QStringLiteral("no temporary folder");
        return false;
    }
    QDir(m_dir.path()).mkpath(QStringLiteral("home/.config"));
    QDir(m_dir.path()).mkpath(QStringLiteral("runtime"));
    // The XDG base directory rules require a runtime folder that only its owner can access, and Qt
    // checks the permissions.
    QFile::setPermissions(m_dir.filePath(QStringLiteral("runtime")),
                          QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);

    // -displayfd: the server picks a free display and writes its number once it accepts clients.
    m_xvfb = std::make_unique<Child>(toolPath(QStringLiteral("Xvfb")),
                                     QStringList{QStringLiteral("-displayfd"), QStringLiteral("1"),
                                                 QStringLiteral("-screen"), QStringLiteral("0"),
                                                 QStringLiteral("1024x768x24"), QStringLiteral("-nolisten"),
                                                 QStringLiteral("tcp"), QStringLiteral("-noreset")},
                                     QProcessEnvironment::systemEnvironment(), m_dir.path(), QString());
    // The -noreset option matters for the short queries: without it the server would reset itself
    // whenever its last client disconnects.
    if (!m_xvfb->started()) {
        m_error = QStringLiteral("Xvfb did not start");
        return false;
    }
    // Descriptor 1, given to -displayfd, is the child's standard output, so the number arrives
    // here; "99" becomes display ":99".
    const QByteArray number = firstLine(*m_xvfb);
    if (number.isEmpty()) {
        m_error = QStringLiteral("Xvfb gave no display number");
        return false;
    }
    // From here on environment() names the private display. The window manager and the run() calls
    // below depend on it, which is why Xvfb itself was given the plain system environment.
    m_display = QStringLiteral(":") + QString::fromLatin1(number);
    if (wm == WindowManager::None)
        return true;

    m_wm = std::make_unique<Child>(toolPath(QStringLiteral("openbox")),
                                   QStringList{QStringLiteral("--sm-disable")}, environment(), m_dir.path(),
                                   m_dir.filePath(QStringLiteral("openbox.log")));
    // A started process is not yet a working window manager. One that follows the EWMH convention
    // announces itself through this root window property, and xprop prints "window id" only once
    // it is set.
    QDeadlineTimer wmDeadline(15s);
    while (!wmDeadline.hasExpired()) {
        const auto check = run(QStringLiteral("xprop"),
                               {QStringLiteral("-root"), QStringLiteral("_NET_SUPPORTING_WM_CHECK")});
        if (check && check->contains("window id"))
            return true;
        // Gives up early when openbox has died instead of polling until the deadline. The query
        // comes first, so an announcement already made is still noticed.
        if (!m_wm->running())
            break;
        QThread::msleep(20);
    }
    m_error = QStringLiteral("openbox did not take the display");
    return false;
}

bool X11Session::startTrayHost()
{
    // Call stopTrayHost() before starting the host again: the new trayer is launched before the
    // assignment stops a previous one, and only one client at a time can own the notification
    // area.
    m_tray = std::make_unique<Child>(
        toolPath(QStringLiteral("trayer")),
        QStringList{QStringLiteral("--edge"), QStringLiteral("top"), QStringLiteral("--align"),
                    QStringLiteral("right"), QStringLiteral("--widthtype"), QStringLiteral("request"),
                    QStringLiteral("--height"), QStringLiteral("24"), QStringLiteral("--transparent"),
                    QStringLiteral("true"), QStringLiteral("--alpha"), QStringLiteral("0"),
                    QStringLiteral("--tint"), QStringLiteral("0x404040")},
        environment(), m_dir.path(), m_dir.filePath(QStringLiteral("trayer.log")));
    // A running trayer may not have claimed the notification area yet, so readiness is judged by
    // what a Qt program finds. The loop ends early if trayer exits.
    QDeadlineTimer deadline(15s);
    while (!deadline.hasExpired() && m_tray->running()) {
        if (trayAvailable())
            return true;
        QThread::msleep(20);
    }
    m_error = QStringLiteral("trayer did not become the notification area");
    return false;
}

std::unique_ptr<Child> X11Session::startBus(const QString& type, QString& address)
{
    // The machine's bus configuration but for its service files: nothing is started on demand,
    // so a daemon the machine has installed never takes a name a test's own daemon holds.
    QDir(m_dir.path()).mkpath(QStringLiteral("dbus-services"));
    // The type names the files as well as the bus: "session" gives session-bus.conf and a socket
    // called bus, "system" gives system-bus.conf and a socket called system-bus, so both buses can
    // live in the same folder.
    QFile config(m_dir.filePath(type + QStringLiteral("-bus.conf")));
    if (!config.open(QIODevice::WriteOnly)) {
        m_error = QStringLiteral("no %1 bus configuration").arg(type);
        return nullptr;
    }
    // dbus-daemon refuses a name unless a rule allows owning it, so the open policy is what lets a
    // test's own daemon claim whichever name it needs.
    config.write(
        QStringLiteral(R"(<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>%1</type>
  <listen>unix:path=%2</listen>
  <auth>EXTERNAL</auth>
  <servicedir>%3</servicedir>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
)")
            .arg(type,
                 m_dir.filePath(type == QStringLiteral("session") ? QStringLiteral("bus")
                                                                  : type + QStringLiteral("-bus")),
                 m_dir.filePath(QStringLiteral("dbus-services")))
            .toUtf8());
    // Closing flushes the buffered text to disk before the daemon reads it; fileName() remains
    // usable afterwards.
    config.close();
    auto bus =
        std::make_unique<Child>(toolPath(QStringLiteral("dbus-daemon")),
                                QStringList{QStringLiteral("--config-file=") + config.fileName(),
                                            QStringLiteral("--nofork"), QStringLiteral("--print-address=1")},
                                environment(), m_dir.path(), QString());
    // The address comes on standard output, hence the empty log file above. --nofork keeps the
    // daemon in the process that Child knows, so stopping the Child really stops the bus.
    const QByteArray line = bus->started() ? firstLine(*bus) : QByteArray();
    if (line.isEmpty()) {
        m_error = QStringLiteral("dbus-daemon gave no address for the %1 bus").arg(type);
        return nullptr;
    }
    // Assigned only once the daemon has answered, so a failed start leaves the caller's address,
    // and with it environment(), as it was.
    address = QString::fromUtf8(line);
    return bus;
}

bool X11Session::startSessionBus()
{
    m_bus = startBus(QStringLiteral("session"), m_busAddress);
    return m_bus != nullptr;
}

bool X11Session::startSystemBus()
{
    m_systemBus = startBus(QStringLiteral("system"), m_systemBusAddress);
    return m_systemBus != nullptr;
}

void X11Session::stopTrayHost()
{
    // Blocks until trayer has ended, because destroying the Child runs stop(), which waits for the
    // process.
    m_tray.reset();
}

std::optional<QByteArray> runClient(const QString& program, const QStringList& arguments,
                                    const QProcessEnvironment& environment,
                                    std::chrono::milliseconds deadline)
{
    QProcess p;
    p.setProcessEnvironment(environment);
    p.setStandardErrorFile(QProcess::nullDevice());
    p.start(program, arguments);
    // waitForFinished() is false both for a program that overran and for one that could not be
    // started, so either case yields nothing.
    if (!p.waitForFinished(int(deadline.count()))) {
        p.kill();
        p.waitForFinished(3000);
        return std::nullopt;
    }
    // A non-zero exit code discards the output as well. An empty byte array, by contrast, means
    // the program succeeded but printed nothing.
    if (p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
        return std::nullopt;
    return p.readAllStandardOutput();
}

std::optional<QByteArray> X11Session::run(const QString& tool, const QStringList& arguments,
                                          std::chrono::milliseconds deadline) const
{
    return runClient(toolPath(tool), arguments, environment(), deadline);
}

bool X11Session::trayAvailable() const
{
    QProcess p;
    p.setProcessEnvironment(environment());
    p.setStandardErrorFile(QProcess::nullDevice());
    // The probe runs as a separate process because the answer must come from inside the private
    // session, not from the test binary's own desktop. Exit code 0 means a tray was found; a
    // crash, a timeout or a failed start all count as no.
    p.start(QStringLiteral(E2E_TRAY_PROBE), QStringList());
    if (!p.waitForFinished(10000)) {
        p.kill();
        p.waitForFinished(3000);
        return false;
    }
    return p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

QList<qulonglong> X11Session::windowsOf(qint64 pid) const
{
    QList<qulonglong> windows;
    const auto out = run(QStringLiteral("xdotool"),
                         {QStringLiteral("search"), QStringLiteral("--pid"), QString::number(pid)});
    if (!out)
        return windows; // xdotool answers 1 when nothing matches
    for (const QByteArray& line : out->split('\n'))
        if (!line.trimmed().isEmpty())
            windows << line.trimmed().toULongLong();
    return windows;
}

WindowInfo X11Session::windowInfo(qulonglong window) const
{
    WindowInfo info;
    const auto out = run(QStringLiteral("xwininfo"), {QStringLiteral("-id"), QString::number(window)});
    // A window that has vanished makes xwininfo fail, so the default value, with exists false and
    // a null geometry, stands for "gone".
    if (!out)
        return info;
    const QString text = QString::fromUtf8(*out);
    info.exists = true;
    // In X, viewable means that the window and all its ancestors are mapped; other windows may
    // still cover it.
    info.viewable = text.contains(QStringLiteral("Map State: IsViewable"));
    info.geometry =
        QRect(intAfter(text, QStringLiteral("Absolute upper-left X:")),
              intAfter(text, QStringLiteral("Absolute upper-left Y:")),
              intAfter(text, QStringLiteral("Width:")), intAfter(text, QStringLiteral("Height:")));
    return info;
}

QString X11Session::windowName(qulonglong window) const
{
    const auto out =
        run(QStringLiteral("xdotool"), {QStringLiteral("getwindowname"), QString::number(window)});
    return out ? QString::fromUtf8(out->trimmed()) : QString();
}

QString X11Session::property(qulonglong window, const QString& name) const
{
    // The result is xprop's whole answer, property name included, and an unset property still
    // yields a text saying so. Callers therefore match a pattern instead of testing for empty.
    const auto out = run(QStringLiteral("xprop"), {QStringLiteral("-id"), QString::number(window), name});
    return out ? QString::fromUtf8(out->trimmed()) : QString();
}

QMargins X11Session::frameExtents(qulonglong window) const
{
    const QString text = property(window, QStringLiteral("_NET_FRAME_EXTENTS"));
    // The property lists left, right, top, bottom, while QMargins takes left, top, right, bottom,
    // so captures 2 and 3 swap places. "= 1, 1, 24, 5" becomes left 1, top 24, right 1, bottom 5.
    const QRegularExpressionMatch m =
        QRegularExpression(QStringLiteral(R"(=\s*(\d+),\s*(\d+),\s*(\d+),\s*(\d+))")).match(text);
    if (!m.hasMatch())
        return {};
    // Left, right, top, bottom.
    return {m.captured(1).toInt(), m.captured(3).toInt(), m.captured(2).toInt(), m.captured(4).toInt()};
}

QRect X11Session::outerGeometry(qulonglong window) const
{
    const QMargins frame = frameExtents(window);
    // Four zero margins also count as null, so a window whose frame is reported as zero wide gives
    // an empty rectangle too.
    if (frame.isNull())
        return {};
    // A 200x100 client area at (50, 60) with margins of 1 left, 24 top, 1 right and 5 bottom
    // becomes 202x129 at (49, 36).
    return windowInfo(window).geometry.marginsAdded(frame);
}

QString X11Session::wmState(qulonglong window) const
{
    const QString text = property(window, QStringLiteral("WM_STATE"));
    const QRegularExpressionMatch m = QRegularExpression(QStringLiteral("window state: (\\w+)")).match(text);
    return m.hasMatch() ? m.captured(1) : QString();
}

bool X11Session::isManaged(qulonglong window) const
{
    const auto out =
        run(QStringLiteral("xprop"), {QStringLiteral("-root"), QStringLiteral("_NET_CLIENT_LIST")});
    if (!out)
        return false;
    // xprop prints ids in hexadecimal while windowsOf() reads decimal ones, so they are compared
    // as numbers: 0x1a00003 matches 27262979.
    const QRegularExpression hex(QStringLiteral("0x[0-9a-fA-F]+"));
    for (const QRegularExpressionMatch& m : hex.globalMatch(QString::fromLatin1(*out)))
        if (m.captured(0).toULongLong(nullptr, 16) == window)
            return true;
    return false;
}

qulonglong X11Session::activeWindow() const
{
    const auto out =
        run(QStringLiteral("xprop"), {QStringLiteral("-root"), QStringLiteral("_NET_ACTIVE_WINDOW")});
    if (!out)
        return 0;
    const QRegularExpressionMatch m =
        QRegularExpression(QStringLiteral("0x[0-9a-fA-F]+")).match(QString::fromLatin1(*out));
    // A property value of 0x0, meaning no active window, also ends up as 0.
    return m.hasMatch() ? m.captured(0).toULongLong(nullptr, 16) : 0;
}

qulonglong X11Session::windowNamed(qint64 pid, const QString& caption) const
{
    // The caption has to match exactly, and each candidate costs one more xdotool run.
    for (qulonglong w : windowsOf(pid))
        if (windowName(w) == caption)
            return w;
    return 0;
}

QList<QRect> X11Session::trayIcons() const
{
    // The icons are the program's windows that the tray host's panel has embedded.
    QList<QRect> icons;
    const auto out = run(QStringLiteral("xwininfo"),
                         {QStringLiteral("-root"), QStringLiteral("-tree"), QStringLiteral("-int")});
    if (!out)
        return icons;
    // Captures indentation, id, width, height and the absolute position, skipping the offset
    // relative to the parent. A line such as 16777219 "quelvane": ("quelvane" "quelvane")
    // 22x22+2+1 +980+1 gives a 22x22 rectangle at (980, 1).
    static const QRegularExpression line(QStringLiteral(
        "^(\\s*)(\\d+) .*\\s(\\d+)x(\\d+)[+-]-?\\d+[+-]-?\\d+\\s+\\+(-?\\d+)\\+(-?\\d+)\\s*$"));
    int panelIndent = -1;
    QList<qulonglong> candidates;
    QList<QRect> rects;
    for (const QString& text : QString::fromUtf8(*out).split(QLatin1Char('\n'))) {
        const QRegularExpressionMatch m = line.match(text);
        if (!m.hasMatch())
            continue;
        // Indentation shows depth in the window tree. With the panel at 5, lines at 8 lie inside
        // it, and the next line at 5 or less ends its subtree. This is checked before the panel
        // names, so another panel may follow directly.
        const int indent = int(m.captured(1).size());
        if (panelIndent >= 0 && indent <= panelIndent)
            panelIndent = -1;
        // trayer's panel, or tint2's.
        if (text.contains(QStringLiteral("(\"panel\" \"trayer\")")) ||
            text.contains(QStringLiteral("(\"tint2\" \"Tint2\")"))) {
            panelIndent = indent;
            continue;
        }
        if (panelIndent >= 0 && text.contains(QStringLiteral("(\"quelvane\" \"quelvane\")"))) {
            // candidates and rects grow together, so an index refers to the same window in both.
            candidates << m.captured(2).toULongLong();
            rects << QRect(m.captured(5).toInt(), m.captured(6).toInt(), m.captured(3).toInt(),
                           m.captured(4).toInt());
        }
    }
    // The tree lists unmapped windows too, so each candidate is queried again and only the visible
    // ones are kept.
    for (qsizetype i = 0; i < candidates.size(); ++i)
        if (windowInfo(candidates[i]).viewable)
            icons << rects[i];
    return icons;
}

QList<QRect> X11Session::popupsOf(qint64 pid, qulonglong mainWindow) const
{
    // Qt maps its popup menus override-redirect, typed as normal windows; tray icons and
    // tooltips are override-redirect too but carry types of their own.
    QList<QRect> popups;
    for (qulonglong w : windowsOf(pid)) {
        if (w == mainWindow)
            continue;
        const auto out = run(QStringLiteral("xwininfo"), {QStringLiteral("-id"), QString::number(w)});
        if (!out || !out->contains("Map State: IsViewable") || !out->contains("Override Redirect State: yes"))
            continue;
        const QString type = property(w, QStringLiteral("_NET_WM_WINDOW_TYPE"));
        if (type.contains(QStringLiteral("TOOLTIP")) ||
            type.contains(QStringLiteral("_KDE_NET_WM_WINDOW_TYPE_OVERRIDE")))
            continue;
        // Geometry is read from the same output as the state tests, so both describe one moment; a
        // second query could find the menu already closed.
        const QString text = QString::fromUtf8(*out);
        popups << QRect(intAfter(text, QStringLiteral("Absolute upper-left X:")),
                        intAfter(text, QStringLiteral("Absolute upper-left Y:")),
                        intAfter(text, QStringLiteral("Width:")), intAfter(text, QStringLiteral("Height:")));
    }
    return popups;
}

QImage X11Session::screenshot() const
{
    const auto png = run(QStringLiteral("import"),
                         {QStringLiteral("-window"), QStringLiteral("root"), QStringLiteral("png:-")});
    // Stays null when the capture fails, which dominantColour() turns into None.
    QImage image;
    if (png)
        image.loadFromData(*png, "PNG");
    return image;
}

void X11Session::keepScreenshot(const QString& name) const
{
    const QString folder = QStringLiteral(E2E_SCREENS_DIR);
    QDir().mkpath(folder);
    screenshot().save(QDir(folder).filePath(name + QStringLiteral(".png")));
}

IconColour X11Session::iconColour(const QRect& icon) const
{
    // Takes a fresh screenshot on each call, so polling this method sees the icon change.
    return dominantColour(screenshot(), icon);
}

bool X11Session::click(QPoint at, int button, int repeat) const
{
    // Coordinates are absolute, like the rectangles from trayIcons() and popupsOf(). The 80 ms
    // delay is short enough for a repeat of 2 to count as a double click with Qt's default
    // interval. Success only means that xdotool sent the events; the caller has to wait for the
    // program's reaction.
    return run(QStringLiteral("xdotool"),
               {QStringLiteral("mousemove"), QString::number(at.x()), QString::number(at.y()),
                QStringLiteral("click"), QStringLiteral("--repeat"), QString::number(repeat),
                QStringLiteral("--delay"), QStringLiteral("80"), QString::number(button)})
        .has_value();
}

bool X11Session::key(const QString& keys) const
{
    // No window is named, so the keys go to whichever window has the focus; bring the intended one
    // to the front first.
    return run(QStringLiteral("xdotool"), {QStringLiteral("key"), keys}).has_value();
}

} // namespace quelvane::e2e
