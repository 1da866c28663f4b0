// GNOME Shell on X11, whose tray is an extension the user may enable at any time: its watcher and
// host come while the program runs, and the item is drawn on the top bar.
#include "DesktopE2E.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>
#include <optional>
#include <QDir>

namespace quelvane::e2e {
namespace {

const QString Extensions = QStringLiteral("/usr/share/gnome-shell/extensions");

// The tray extension as the machine packs it (its UUID differs between distributions).
QString trayExtension()
{
    const QStringList found =
        QDir(Extensions).entryList({QStringLiteral("*appindicator*")}, QDir::Dirs | QDir::NoDotAndDotDot);
    return found.value(0);
}

class GnomeShellTrayE2E : public DesktopE2E
{
protected:
    void SetUp() override
    {
        const QString dconf = firstExisting(
            {QStringLiteral("/usr/libexec/dconf-service"), QStringLiteral("/usr/lib/dconf/dconf-service")});
        QStringList absent = missing(
            {QStringLiteral("gnome-shell"), QStringLiteral("dbus-daemon"), QStringLiteral("gdbus"), dconf});
        if (trayExtension().isEmpty())
            absent << Extensions + QStringLiteral("/*appindicator*");
        if (!absent.isEmpty())
            return unavailable(QStringLiteral("no GNOME Shell with its tray extension, missing: ") +
                               absent.join(QLatin1Char(' ')));
        ASSERT_TRUE(session.start(X11Session::WindowManager::None)) << session.error().toStdString();
        ASSERT_TRUE(session.startSessionBus()) << session.error().toStdString();
        // The shell asks the login manager on the system bus; a private one answers that none is there.
        ASSERT_TRUE(session.startSystemBus()) << session.error().toStdString();
        variables = {QStringLiteral("XDG_CURRENT_DESKTOP=GNOME"), QStringLiteral("XDG_SESSION_DESKTOP=gnome"),
                     QStringLiteral("LIBGL_ALWAYS_SOFTWARE=1")};
        // Settings the extension is enabled through, kept where the shell sees them change.
        startDaemon(QStringLiteral("dconf"), dconf);
        ASSERT_TRUE(test::waitFor([&] { return nameOwned(QStringLiteral("ca.desrt.dconf")); }));

        Child& shell = startDaemon(QStringLiteral("gnome-shell"), QStringLiteral("gnome-shell"),
                                   {QStringLiteral("--x11"), QStringLiteral("--replace")});
        // Up once it holds the display and has found its extensions.
        if (!test::waitFor(
                [&] { return !shell.running() || (windowManagerUp() && extensionState().has_value()); },
                std::chrono::seconds(40)) ||
            !shell.running())
            return unavailable(QStringLiteral("GNOME Shell did not start here:\n") +
                               logTail(QStringLiteral("gnome-shell")));
        ASSERT_FALSE(nameOwned(QStringLiteral("org.kde.StatusNotifierWatcher")))
            << "a tray before the extension is enabled";
        // The shell opens its overview once it has started, and a window that comes while it is
        // open gets no focus (the program goes into its tray on its first activation). Closed, as
        // the user's first key press does.
        test::waitFor([&] { return overviewOpen(); });
        shellCall(
            QStringLiteral("org.freedesktop.DBus.Properties.Set"),
            {QStringLiteral("org.gnome.Shell"), QStringLiteral("OverviewActive"), QStringLiteral("<false>")});
        ASSERT_TRUE(test::waitFor([&] { return !overviewOpen(); })) << "the overview stayed open";
    }

    bool overviewOpen() const
    {
        return shellCall(QStringLiteral("org.freedesktop.DBus.Properties.Get"),
                         {QStringLiteral("org.gnome.Shell"), QStringLiteral("OverviewActive")})
            .contains("true");
    }

    QByteArray shellCall(const QString& method, const QStringList& arguments = {}) const
    {
        return session
            .run(QStringLiteral("gdbus"),
                 QStringList{QStringLiteral("call"), QStringLiteral("--session"), QStringLiteral("-d"),
                             QStringLiteral("org.gnome.Shell"), QStringLiteral("-o"),
                             QStringLiteral("/org/gnome/Shell"), QStringLiteral("-m"), method} +
                     arguments)
            .value_or(QByteArray());
    }

    // The extension's entry in the shell's list, nothing while the shell has not found it.
    std::optional<QByteArray> extensionState() const
    {
        const QByteArray all = shellCall(QStringLiteral("org.gnome.Shell.Extensions.ListExtensions"));
        if (!all.contains(trayExtension().toUtf8()))
            return std::nullopt;
        return all;
    }

    // As the Extensions application does: the shell writes its setting and loads the extension.
    bool enableTray() const
    {
        return shellCall(QStringLiteral("org.gnome.Shell.Extensions.EnableExtension"), {trayExtension()})
            .contains("true");
    }

    bool disableTray() const
    {
        return shellCall(QStringLiteral("org.gnome.Shell.Extensions.DisableExtension"), {trayExtension()})
            .contains("true");
    }

    // With the tray on: a monitor started and gone into it as its item.
    Child& startIntoTray(qulonglong& window)
    {
        const bool trayOn = enableTray() && test::waitFor([&] { return sni.hostRegistered(); });
        Child& monitor = startMonitor(300);
        window = monitors.mainWindow(monitor);
        [&] {
            ASSERT_TRUE(trayOn) << "the tray extension did not come on";
            ASSERT_NE(window, 0u);
            ASSERT_TRUE(sni.waitForOneItem()) << state(window);
            ASSERT_TRUE(test::waitFor([&] { return inTray(window); })) << state(window);
        }();
        return monitor;
    }

    // The top bar, where the extension draws its items.
    static constexpr QRect TopBar{0, 0, 1024, 30};
};

TEST_F(GnomeShellTrayE2E, ATrayEnabledWhileTheProgramRunsTakesTheMinimizedWindowAndActivatingRestores)
{
    Child& monitor = startMonitor(300);
    const qulonglong window = monitors.mainWindow(monitor);
    ASSERT_NE(window, 0u);
    // No tray yet: an ordinary minimized window, which the overview and Alt+Tab reach.
    ASSERT_TRUE(test::waitFor([&] { return minimized(window); })) << state(window);

    ASSERT_TRUE(enableTray());
    ASSERT_TRUE(test::waitFor([&] { return sni.hostRegistered(); })) << "the extension brought no host";
    const std::optional<StatusNotifierItem> item = sni.waitForOneItem();
    ASSERT_TRUE(item) << "the program registered no item with the tray that came: " << state(window);
    EXPECT_TRUE(test::waitFor([&] { return inTray(window); })) << state(window);
    const QImage pixmap = sni.iconPixmap(*item);
    EXPECT_EQ(dominantColour(pixmap, pixmap.rect()), IconColour::Green);
    EXPECT_TRUE(test::waitFor([&] { return session.iconColour(TopBar) == IconColour::Green; }))
        << "no green icon on the top bar";
    session.keepScreenshot(QStringLiteral("70-gnome-tray-enabled"));

    // What the extension calls on a double click.
    ASSERT_TRUE(sni.activate(*item));
    EXPECT_TRUE(test::waitFor([&] { return shown(window); })) << state(window);
    EXPECT_TRUE(test::waitFor([&] { return sni.registeredItems().isEmpty(); }))
        << "the item stayed after the restore";
    EXPECT_TRUE(monitor.running());
}

// The extension opens the item's menu on a single left click and calls Activate on a double one.
TEST_F(GnomeShellTrayE2E, OnTheTopBarASingleClickOpensTheMenuAndADoubleClickRestores)
{
    qulonglong window = 0;
    Child& monitor = startIntoTray(window);
    ASSERT_FALSE(HasFatalFailure());

    QRect icon;
    ASSERT_TRUE(test::waitFor([&] { return (icon = statusIconIn(TopBar)).width() >= 8; }));
    // The menu drops below the icon, over what was the desktop's background.
    const QRect belowIcon =
        QRect(icon.center().x() - 100, TopBar.bottom() + 4, 200, 50).intersected(QRect(0, 0, 1024, 768));
    const QImage before = session.screenshot();
    ASSERT_TRUE(session.click(icon.center(), 1));
    EXPECT_TRUE(test::waitFor([&] {
        const QImage after = session.screenshot();
        int changed = 0;
        for (int y = belowIcon.top(); y <= belowIcon.bottom(); ++y)
            for (int x = belowIcon.left(); x <= belowIcon.right(); ++x)
                changed += after.pixel(x, y) != before.pixel(x, y) ? 1 : 0;
        return changed * 2 > belowIcon.width() * belowIcon.height();
    })) << "a single click opened no menu below the icon";
    session.keepScreenshot(QStringLiteral("71-gnome-tray-menu"));
    EXPECT_TRUE(inTray(window)) << "a single click restored: " << state(window);
    ASSERT_TRUE(session.key(QStringLiteral("Escape")));

    ASSERT_TRUE(session.click(icon.center(), 1, 2));
    EXPECT_TRUE(test::waitFor([&] { return shown(window); }))
        << "a double click did not restore: " << state(window);
    EXPECT_TRUE(monitor.running());
}

// The extension turned off and on again, as from the Extensions application: its watcher and host go
// together and come back together.
TEST_F(GnomeShellTrayE2E, ATrayDisabledLeavesTheWindowMinimizedAndEnabledAgainTakesItBack)
{
    qulonglong window = 0;
    Child& monitor = startIntoTray(window);
    ASSERT_FALSE(HasFatalFailure());

    ASSERT_TRUE(disableTray());
    EXPECT_TRUE(test::waitFor([&] { return minimized(window); }))
        << "the window was left out of reach with no tray: " << state(window);

    ASSERT_TRUE(enableTray());
    EXPECT_TRUE(test::waitFor([&] { return inTray(window); })) << "not back in the tray: " << state(window);
    EXPECT_TRUE(test::waitFor([&] { return session.iconColour(TopBar) == IconColour::Green; }))
        << "no green icon on the top bar";
    EXPECT_TRUE(monitor.running());
}

} // namespace
} // namespace quelvane::e2e
