// A Wayland desktop: sway with waybar's tray. The program runs through XWayland there, its entry
// is a StatusNotifierItem, and the host's clicks are the item's D-Bus methods.
#include "MonitorRun.h"
#include "StatusNotifierBus.h"
#include "support/TestSupport.h"
#include "WaylandSession.h"

#include <gtest/gtest.h>
#include <optional>
#include <QDir>
#include <QJsonObject>

namespace quelvane::e2e {
namespace {

TEST(WaylandE2E, OnSwayTheTrayEntryShowsTheStatusActivateRestoresAndTheMenuEndsTheProgram)
{
    const QStringList missing = WaylandSession::missingTools();
    if (!missing.isEmpty()) {
        if (test::suiteRequiresAllComponents())
            FAIL() << "missing: " << missing.join(QLatin1Char(' ')).toStdString();
        GTEST_SKIP() << "no Wayland desktop to test with, missing: "
                     << missing.join(QLatin1Char(' ')).toStdString();
    }
    WaylandSession session;
    ASSERT_TRUE(session.start()) << session.error().toStdString();
    const StatusNotifierBus sni([&](const QStringList& arguments) {
        return session.run(QStringLiteral("gdbus"), arguments).value_or(QByteArray());
    });
    const QRect bar(0, 0, 1024, 30);
    const auto barShows = [&](IconColour colour) {
        return dominantColour(session.screenshot(), bar) == colour;
    };

    MonitorFolder restored(300, NoTransfers, QString());
    ASSERT_TRUE(session.handOver(restored.dir.path()));
    auto monitor = session.startProgram(restored.program(), {}, restored.dir.path(),
                                        restored.dir.filePath(QStringLiteral("quelvane.log")));
    ASSERT_TRUE(monitor->started());
    std::optional<StatusNotifierItem> item = sni.waitForOneItem();
    ASSERT_TRUE(item) << "the program registered no StatusNotifierItem with waybar";
    EXPECT_TRUE(test::waitFor([&] { return barShows(IconColour::Green); })) << "no green icon on the bar";
    ASSERT_TRUE(execSql(restored.database, "INSERT INTO transfers VALUES (1, 'Иванов И.И.', '1500.00')"));
    EXPECT_TRUE(test::waitFor([&] { return barShows(IconColour::Yellow); }))
        << "rows did not turn the bar's icon yellow";
    EXPECT_TRUE(session.windowNamed(Caption).isEmpty()) << "the window is shown while in the tray";

    // Activate, as waybar calls it on a click: the window is shown, an XWayland one, with the focus.
    ASSERT_TRUE(sni.activate(*item));
    QJsonObject window;
    EXPECT_TRUE(test::waitFor([&] {
        window = session.windowNamed(Caption);
        return window.value(QStringLiteral("visible")).toBool() &&
               window.value(QStringLiteral("focused")).toBool();
    })) << "Activate did not show the window with the focus";
    EXPECT_EQ(window.value(QStringLiteral("shell")).toString().toStdString(), "xwayland");
    EXPECT_TRUE(test::waitFor([&] { return sni.registeredItems().isEmpty() && barShows(IconColour::None); }))
        << "the entry stayed after the restore";
    const auto keepScreenshot = [&](const QString& name) {
        QDir().mkpath(QStringLiteral(E2E_SCREENS_DIR));
        session.screenshot().save(
            QDir(QStringLiteral(E2E_SCREENS_DIR)).filePath(name + QStringLiteral(".png")));
    };
    keepScreenshot(QStringLiteral("30-sway-restored"));

    // Alt+P, typed into XWayland: the print window opens, and the error box of the failed print
    // (there is no spooler here) over it; Enter closes the box.
    const auto shownWindow = [&](const QString& name) {
        return session.windowNamed(name).value(QStringLiteral("visible")).toBool();
    };
    ASSERT_TRUE(session.run(QStringLiteral("xdotool"), {QStringLiteral("key"), QStringLiteral("alt+p")}));
    EXPECT_TRUE(test::waitFor([&] { return shownWindow(QStringLiteral("Печать")); })) << "no print window";
    EXPECT_TRUE(test::waitFor([&] {
        return session.windowNamed(QStringLiteral("quelvane")).value(QStringLiteral("focused")).toBool();
    })) << "no error box for the failed print";
    keepScreenshot(QStringLiteral("31-sway-print-error"));
    ASSERT_TRUE(session.run(QStringLiteral("xdotool"), {QStringLiteral("key"), QStringLiteral("Return")}));
    EXPECT_TRUE(test::waitFor([&] { return session.windowNamed(QStringLiteral("quelvane")).isEmpty(); }))
        << "Enter did not close the error box";
    EXPECT_TRUE(shownWindow(QStringLiteral("Печать")));

    // A second copy, in the tray: "Закрыть" from its menu, as waybar sends it, ends it.
    MonitorFolder closed(0, NoTransfers, QString());
    ASSERT_TRUE(session.handOver(closed.dir.path()));
    auto second = session.startProgram(closed.program(), {}, closed.dir.path(),
                                       closed.dir.filePath(QStringLiteral("quelvane.log")));
    ASSERT_TRUE(item = sni.waitForOneItem());
    const int close = sni.menuEntryId(*item, QStringLiteral("Закрыть"));
    ASSERT_GT(close, 0) << "the item's menu has no \"Закрыть\"";
    ASSERT_TRUE(sni.clickMenuEntry(*item, close));
    const std::optional<int> exitCode = second->waitForExit(10s);
    ASSERT_TRUE(exitCode.has_value()) << "\"Закрыть\" did not end the program";
    EXPECT_EQ(*exitCode, 0);
    EXPECT_TRUE(monitor->running());
}

} // namespace
} // namespace quelvane::e2e
