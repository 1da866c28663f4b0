// A tray host that goes and comes back faster than the program can follow each step: restarted
// at once, killed as soon as it holds the tray, restarted again. Whatever the order in which the
// program learns of it, the window ends in the tray of the host that stays.
#include "MonitorRun.h"
#include "support/TestSupport.h"
#include "support/X11Session.h"

#include <gtest/gtest.h>
#include <iostream>
#include <QDir>
#include <QFile>

namespace quelvane::e2e {
namespace {

struct Host
{
    const char* name;
    QStringList (*arguments)(const QString& folder);
};

void PrintTo(const Host& h, std::ostream* os)
{
    *os << h.name;
}

QStringList trayerArguments(const QString&)
{
    return {QStringLiteral("--edge"),   QStringLiteral("top"),         QStringLiteral("--align"),
            QStringLiteral("right"),    QStringLiteral("--widthtype"), QStringLiteral("request"),
            QStringLiteral("--height"), QStringLiteral("24"),          QStringLiteral("--transparent"),
            QStringLiteral("true"),     QStringLiteral("--alpha"),     QStringLiteral("0"),
            QStringLiteral("--tint"),   QStringLiteral("0x404040")};
}

// A panel holding only its system tray.
QStringList tint2Arguments(const QString& folder)
{
    const QString config = QDir(folder).filePath(QStringLiteral("tint2rc"));
    QFile file(config);
    if (file.open(QIODevice::WriteOnly))
        file.write("panel_items = S\n"
                   "panel_position = top right horizontal\n"
                   "panel_size = 120 28\n"
                   "panel_background_id = 0\n"
                   "systray_padding = 2 2 4\n"
                   "systray_icon_size = 22\n");
    return {QStringLiteral("-c"), config};
}

const Host Hosts[] = {{"trayer", trayerArguments}, {"tint2", tint2Arguments}};

class FlappingTrayE2E : public ::testing::TestWithParam<Host>
{
protected:
    void SetUp() override
    {
        QString why;
        if (toolsMissing({QLatin1String(GetParam().name)}, why)) {
            if (test::suiteRequiresAllComponents())
                FAIL() << why.toStdString();
            GTEST_SKIP() << why.toStdString();
        }
        ASSERT_TRUE(session.start()) << session.error().toStdString();
    }

    void TearDown() override
    {
        if (HasFailure())
            std::cerr << "--- quelvane.log\n" << run.log().toStdString() << "\n";
    }

    // Starts the host and waits until it holds the tray, no longer.
    bool hostUp()
    {
        host = std::make_unique<Child>(toolPath(QLatin1String(GetParam().name)),
                                       GetParam().arguments(session.folder()), session.environment(),
                                       session.folder(),
                                       QDir(session.folder()).filePath(QStringLiteral("host.log")));
        return host->started() && test::waitFor([&] { return session.trayAvailable(); });
    }
    void hostDown() { host.reset(); }

    bool inTray(qulonglong window)
    {
        return !session.windowInfo(window).viewable && session.wmState(window) != QStringLiteral("Iconic") &&
               !session.isManaged(window) && session.trayIcons().size() == 1;
    }

    X11Session session;
    MonitorRun run{session};
    std::unique_ptr<Child> host;
};

// From the second round on the window has been restored by the program and minimized by the window
// manager: the host that goes must still bring it back minimized, not shown, or the host that comes
// back leaves it on the desktop.
TEST_P(FlappingTrayE2E, OnceTheHostIsUpAgainTheWindowIsBackInItsTray)
{
    ASSERT_TRUE(hostUp());
    Child& monitor = run.start(0);
    const qulonglong window = run.mainWindow(monitor);
    ASSERT_NE(window, 0u);
    ASSERT_TRUE(test::waitFor([&] { return inTray(window); })) << "the start did not end in the tray";

    for (int round = 1; round <= 4; ++round) {
        SCOPED_TRACE(testing::Message() << "round " << round);
        // Restored by a click, minimized again: back in the tray.
        ASSERT_TRUE(session.click(session.trayIcons().value(0).center(), 1));
        run.moveMouseAway();
        ASSERT_TRUE(test::waitFor([&] { return run.shown(window); }));
        ASSERT_TRUE(session.run(QStringLiteral("xdotool"),
                                {QStringLiteral("windowminimize"), QString::number(window)}));
        ASSERT_TRUE(test::waitFor([&] { return inTray(window); }));

        // The host goes (the window comes out minimized), comes, goes as soon as it is up, comes.
        hostDown();
        ASSERT_TRUE(test::waitFor([&] { return run.minimized(window); }))
            << "the window was left out of reach: state " << session.wmState(window).toStdString()
            << ", viewable " << session.windowInfo(window).viewable << ", managed "
            << session.isManaged(window);
        ASSERT_TRUE(hostUp());
        hostDown();
        ASSERT_TRUE(hostUp());
        EXPECT_TRUE(test::waitFor([&] { return inTray(window); }))
            << "not back in the tray: state " << session.wmState(window).toStdString() << ", viewable "
            << session.windowInfo(window).viewable << ", icons " << session.trayIcons().size();
        if (HasFailure()) {
            session.keepScreenshot(QStringLiteral("60-flapping-") + QLatin1String(GetParam().name));
            return;
        }
    }
    EXPECT_TRUE(monitor.running());
}

INSTANTIATE_TEST_SUITE_P(Hosts, FlappingTrayE2E, ::testing::ValuesIn(Hosts),
                         [](const ::testing::TestParamInfo<Host>& param) {
                             return std::string(param.param.name);
                         });

} // namespace
} // namespace quelvane::e2e
