/*
 * Runs a desktop's processes under the session with one shared set of variables and answers
 * questions about their state for the tests. The daemons get those variables as a full
 * environment, the program's copies as a NAME=value list, so both sides agree on where data lives.
 * Bus and window manager state is read by running gdbus and xprop and searching their output. Each
 * daemon writes a log named after it, which is read back for failure messages.
 */
#include "DesktopE2E.h"

#include "support/TestSupport.h"

#include <iostream>
#include <QColor>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QStandardPaths>
#include <sstream>

namespace quelvane::e2e {

void DesktopE2E::TearDown()
{
    if (!HasFailure())
        return;
    for (const auto& daemon : daemons)
        std::cerr << "--- " << daemon.first.toStdString() << ".log\n"
                  << logTail(daemon.first).toStdString() << "\n";
    // Counts only copies started through startMonitor; one started directly on monitors would not
    // have its log printed.
    for (std::size_t i = 0; i < started; ++i)
        std::cerr << "--- quelvane.log\n" << monitors.log(i).toStdString() << "\n";
}

void DesktopE2E::unavailable(const QString& why)
{
    // FAIL and GTEST_SKIP return from this function only, so the caller's own code goes on unless
    // it returns too.
    if (test::suiteRequiresAllComponents())
        FAIL() << why.toStdString();
    GTEST_SKIP() << why.toStdString();
}

QStringList DesktopE2E::missing(const QStringList& needed)
{
    // The desktop brings its own window manager and tray: of the X tools, only those that read it.
    QStringList absent;
    for (const QString& thing :
         QStringList{QStringLiteral("Xvfb"), QStringLiteral("xdotool"), QStringLiteral("xprop"),
                     QStringLiteral("xwininfo"), QStringLiteral("import")} +
             needed)
        if (!QFile::exists(thing) && QStandardPaths::findExecutable(thing).isEmpty())
            absent << thing;
    return absent;
}

QString DesktopE2E::firstExisting(const QStringList& paths)
{
    for (const QString& path : paths)
        if (QFile::exists(path))
            return path;
    // With none present the first path is still returned, so missing() can name it; an empty list
    // gives an empty string.
    return paths.value(0);
}

QStringList DesktopE2E::sessionVariables() const
{
    return variables + QStringList{QStringLiteral("XDG_SESSION_TYPE=x11"),
                                   QStringLiteral("XDG_DATA_HOME=") +
                                       QDir(session.folder()).filePath(QStringLiteral("home/.local/share"))};
}

QProcessEnvironment DesktopE2E::desktopEnvironment() const
{
    QProcessEnvironment env = session.environment();
    for (const QString& variable : sessionVariables())
        env.insert(variable.section(QLatin1Char('='), 0, 0), variable.section(QLatin1Char('='), 1));
    return env;
}

Child& DesktopE2E::startDaemon(const QString& name, const QString& program, const QStringList& arguments)
{
    // Held by pointer, so the returned reference stays valid when a later daemon makes the vector
    // grow.
    daemons.emplace_back(name, std::make_unique<Child>(toolPath(program), arguments, desktopEnvironment(),
                                                       session.folder(),
                                                       QDir(session.folder()).filePath(name + ".log")));
    return *daemons.back().second;
}

bool DesktopE2E::nameOwned(const QString& busName) const
{
    // A failed call gives empty output and so reads as not owned, which lets callers poll with it.
    return session
        .run(QStringLiteral("gdbus"),
             {QStringLiteral("call"), QStringLiteral("--session"), QStringLiteral("-d"),
              QStringLiteral("org.freedesktop.DBus"), QStringLiteral("-o"),
              QStringLiteral("/org/freedesktop/DBus"), QStringLiteral("-m"),
              QStringLiteral("org.freedesktop.DBus.NameHasOwner"), busName})
        .value_or(QByteArray())
        .contains("true");
}

bool DesktopE2E::windowManagerUp() const
{
    const auto check = session.run(QStringLiteral("xprop"),
                                   {QStringLiteral("-root"), QStringLiteral("_NET_SUPPORTING_WM_CHECK")});
    return check && check->contains("window id");
}

QString DesktopE2E::logTail(const QString& name) const
{
    QFile f(QDir(session.folder()).filePath(name + QStringLiteral(".log")));
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll().right(2500)) : QString();
}

Child& DesktopE2E::startMonitor(int periodMs)
{
    ++started;
    return monitors.start(periodMs, NoTransfers, QString(), sessionVariables());
}

bool DesktopE2E::inTray(qulonglong window) const
{
    // Not being Iconic tells the tray from a minimized window, which is not viewable either.
    // Exactly one item must be registered, so a second copy's item makes this false.
    return !session.windowInfo(window).viewable && session.wmState(window) != QStringLiteral("Iconic") &&
           !session.isManaged(window) && sni.registeredItems().size() == 1;
}

std::string DesktopE2E::state(qulonglong window) const
{
    std::ostringstream text;
    text << "WM_STATE " << session.wmState(window).toStdString() << ", viewable "
         << session.windowInfo(window).viewable << ", in the client list " << session.isManaged(window)
         << ", host registered " << sni.hostRegistered() << ", items " << sni.registeredItems().size();
    return text.str();
}

QRect DesktopE2E::statusIconIn(const QRect& strip) const
{
    const QImage screen = session.screenshot();
    QRect box;
    // Clipping keeps pixel() within the image; a null screenshot leaves nothing to scan and the
    // box empty.
    const QRect area = strip.intersected(screen.rect());
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x) {
            const QColor c = QColor::fromRgb(screen.pixel(x, y));
            // Greys have saturation 0 and drop out. RGB 200,100,100 has saturation 127 and value
            // 200 and counts; 100,60,60 has only 102 and does not. The box spans every match, so
            // separate coloured spots merge into one.
            if (c.hsvSaturation() >= 110 && c.value() >= 70)
                box |= QRect(x, y, 1, 1);
        }
    return box;
}

} // namespace quelvane::e2e
