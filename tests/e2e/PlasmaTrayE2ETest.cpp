// KDE Plasma: kwin, the StatusNotifierItem watcher inside kded and plasmashell as the one host.
// plasmashell may go (ended, or crashed) while kded's watcher stays and still tells of a host.
#include "DesktopE2E.h"
#include "support/TestSupport.h"

#include <csignal>
#include <gtest/gtest.h>
#include <optional>
#include <ostream>

namespace quelvane::e2e {
namespace {

// One way for plasmashell to go: the signal it is sent, and a name that ends up in the test's name
// and its screenshots.
struct Ending
{
    const char* name;
    int signal;
};

void PrintTo(const Ending& e, std::ostream* os)
{
    *os << e.name;
}

// SIGTERM can be caught and lets the shell shut down in order; SIGKILL can't, so the process
// vanishes without any cleanup of its own.
const Ending Endings[] = {{"Ended", SIGTERM}, {"Crashed", SIGKILL}};

class PlasmaTrayE2E : public DesktopE2E, public ::testing::WithParamInterface<Ending>
{
protected:
    // Builds the desktop from the bottom up, each step waiting for what the next needs: window
    // manager, activity manager and tray watcher, then the shell. A component that doesn't come up
    // ends the setup through unavailable(), with the tail of its log.
    void SetUp() override
    {
        m_activities = firstExisting({QStringLiteral("/usr/lib/x86_64-linux-gnu/libexec/kactivitymanagerd"),
                                      QStringLiteral("/usr/lib/aarch64-linux-gnu/libexec/kactivitymanagerd"),
                                      QStringLiteral("/usr/libexec/kactivitymanagerd")});
        // plasmashell loads no desktop without the desktop's shell package.
        const QStringList absent =
            missing({QStringLiteral("kwin_x11"), QStringLiteral("kded5"), QStringLiteral("plasmashell"),
                     QStringLiteral("gdbus"), QStringLiteral("dbus-daemon"), m_activities,
                     QStringLiteral("/usr/share/plasma/shells/org.kde.plasma.desktop")});
        if (!absent.isEmpty())
            return unavailable(QStringLiteral("no Plasma desktop, missing: ") +
                               absent.join(QLatin1Char(' ')));
        // The session starts without a window manager because kwin takes that role below.
        ASSERT_TRUE(session.start(X11Session::WindowManager::None)) << session.error().toStdString();
        ASSERT_TRUE(session.startSessionBus()) << session.error().toStdString();
        // kded loads its session modules, the watcher among them, only in a Plasma session.
        variables = {QStringLiteral("XDG_CURRENT_DESKTOP=KDE"), QStringLiteral("KDE_FULL_SESSION=true"),
                     QStringLiteral("KDE_SESSION_VERSION=5"), QStringLiteral("LIBGL_ALWAYS_SOFTWARE=1")};
        Child& kwin =
            startDaemon(QStringLiteral("kwin"), QStringLiteral("kwin_x11"), {QStringLiteral("--replace")});
        // The wait also ends when kwin dies, so a crash after 2 seconds isn't waited out for the
        // full 30. That makes the second check of running() necessary: the wait succeeds in both
        // cases.
        if (!test::waitFor([&] { return !kwin.running() || windowManagerUp(); }, std::chrono::seconds(30)) ||
            !kwin.running())
            return unavailable(QStringLiteral("kwin did not start here:\n") +
                               logTail(QStringLiteral("kwin")));
        startDaemon(QStringLiteral("kactivitymanagerd"), m_activities);
        Child& kded = startDaemon(QStringLiteral("kded"), QStringLiteral("kded5"));
        // Same pattern as for kwin: the wait stops on the watcher's bus name or on kded's death,
        // and running() tells which it was.
        if (!test::waitFor(
                [&] { return !kded.running() || nameOwned(QStringLiteral("org.kde.StatusNotifierWatcher")); },
                std::chrono::seconds(30)) ||
            !kded.running())
            return unavailable(QStringLiteral("kded brought no StatusNotifierItem watcher:\n") +
                               logTail(QStringLiteral("kded")));
        // The activity manager was started before kded but not waited for until now; its name must
        // be on the bus before plasmashell starts.
        ASSERT_TRUE(test::waitFor([&] { return nameOwned(QStringLiteral("org.kde.ActivityManager")); }));
        if (!startShell())
            return unavailable(QStringLiteral("plasmashell did not start here:\n") +
                               logTail(QStringLiteral("plasmashell")));
    }

    // Starts plasmashell and waits until its tray is the watcher's host.
    bool startShell()
    {
        // Points m_shell at the new process, so a later endShell() and the host name below refer
        // to this shell and not to one that has gone.
        m_shell = &startDaemon(QStringLiteral("plasmashell"), QStringLiteral("plasmashell"));
        return test::waitFor(
                   [&] {
                       // The host name carries the shell's process id: shell 4321 is awaited as
                       // org.kde.StatusNotifierHost-4321, so a name left from an earlier shell
                       // can't satisfy the wait.
                       return !m_shell->running() ||
                              nameOwned(QStringLiteral("org.kde.StatusNotifierHost-%1").arg(m_shell->pid()));
                   },
                   std::chrono::seconds(40)) &&
               m_shell->running() && sni.hostRegistered();
    }

    // Needs a shell started by startShell(). Returns true once the process has exited within 10
    // seconds, however it ended, and false if the signal can't be sent or the shell is still
    // there.
    bool endShell(int signal)
    {
        if (::kill(pid_t(m_shell->pid()), signal) != 0)
            return false;
        return m_shell->waitForExit(std::chrono::seconds(10)).has_value();
    }

    // The panel along the bottom of the screen, its tray at the right.
    static constexpr QRect Panel{0, 724, 1024, 44};

    QString m_activities;
    // Not owned here; null until startShell() first runs.
    Child* m_shell = nullptr;
};

// Follows one monitor through the loss and return of the tray: docked at the start, minimized
// while no shell runs, docked again with the new shell, and shown when its item is activated.
TEST_P(PlasmaTrayE2E, TheTrayThatGoesLeavesTheWindowMinimizedAndTheOneThatComesBackTakesIt)
{
    Child& monitor = startMonitor(300);
    const qulonglong window = monitors.mainWindow(monitor);
    ASSERT_NE(window, 0u);
    ASSERT_TRUE(sni.waitForOneItem()) << state(window);
    ASSERT_TRUE(test::waitFor([&] { return inTray(window); }))
        << "the start did not end in the tray: " << state(window);
    // Checks the pixels on the panel as well, since an item registered with the watcher doesn't
    // prove that the shell draws it.
    EXPECT_TRUE(test::waitFor([&] { return session.iconColour(Panel) == IconColour::Green; }))
        << "no green icon on the panel";

    ASSERT_TRUE(endShell(GetParam().signal));
    // Minimized, the window can still be reached through the window manager; hidden with no tray,
    // it would offer the operator no way back.
    EXPECT_TRUE(test::waitFor([&] { return minimized(window); }))
        << "the window was left out of reach with no tray: " << state(window);
    if (HasFailure())
        session.keepScreenshot(QStringLiteral("72-plasma-shell-gone-") + QLatin1String(GetParam().name));

    ASSERT_TRUE(startShell()) << logTail(QStringLiteral("plasmashell")).toStdString();
    // The item is looked up afresh for the new shell, and activate() below uses this one.
    const std::optional<StatusNotifierItem> item = sni.waitForOneItem();
    ASSERT_TRUE(item) << "no item for the shell that came back: " << state(window);
    EXPECT_TRUE(test::waitFor([&] { return inTray(window); })) << "not back in the tray: " << state(window);
    // Tests the picture the item itself offers, apart from the panel check that follows, so a
    // failure tells a wrong icon from one that isn't drawn.
    const QImage pixmap = sni.iconPixmap(*item);
    EXPECT_EQ(dominantColour(pixmap, pixmap.rect()), IconColour::Green);
    EXPECT_TRUE(test::waitFor([&] { return session.iconColour(Panel) == IconColour::Green; }))
        << "no green icon on the panel that came back";
    session.keepScreenshot(QStringLiteral("73-plasma-shell-back-") + QLatin1String(GetParam().name));

    // Proves that the returned icon still works: activating it has to bring the window back from
    // the tray.
    ASSERT_TRUE(sni.activate(*item));
    EXPECT_TRUE(test::waitFor([&] { return shown(window); })) << state(window);
    EXPECT_TRUE(monitor.running());
}

// Runs the scenario once for each ending, named Ended and Crashed.
INSTANTIATE_TEST_SUITE_P(Shell, PlasmaTrayE2E, ::testing::ValuesIn(Endings),
                         [](const ::testing::TestParamInfo<Ending>& param) {
                             return std::string(param.param.name);
                         });

} // namespace
} // namespace quelvane::e2e
