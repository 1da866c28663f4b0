// The real program on a private X desktop (Xvfb, openbox, trayer), driven as a user would with
// xdotool; what it shows is read back from the window system and from screenshots. The icon is
// docked in trayer by XEmbed; with no tray host the window minimizes as any other.
#include "support/TestSupport.h"
#include "TrayE2E.h"
#include "WindowHints.h"

#include <cstdlib>
#include <gtest/gtest.h>
#include <optional>
#include <QImage>

namespace quelvane::e2e {
namespace {

TEST_F(TrayE2E, StartsInTrayGreenAndTheTrayFollowsEveryCycle)
{
    ASSERT_TRUE(session.startTrayHost()) << session.error().toStdString();
    Child& monitor = startMonitor(300);
    qulonglong window = 0;
    startIntoTray(monitor, window);
    ASSERT_TRUE(test::waitFor([&] { return iconIs(IconColour::Green); })) << "no green icon after start";
    session.keepScreenshot(QStringLiteral("01-start-green-in-tray"));

    const QString database = lastDatabase();
    ASSERT_TRUE(execSql(
        database, "INSERT INTO transfers VALUES (1, 'Иванов И.И.', '1500.00'), (2, 'Петров П.П.', '20.00')"));
    EXPECT_TRUE(test::waitFor([&] { return iconIs(IconColour::Yellow); }))
        << "rows did not turn the tray yellow";
    session.keepScreenshot(QStringLiteral("02-rows-waiting-yellow"));

    ASSERT_TRUE(execSql(database, "DROP TABLE transfers"));
    EXPECT_TRUE(test::waitFor([&] { return iconIs(IconColour::Red); }))
        << "a failing cycle did not turn the tray red";
    session.keepScreenshot(QStringLiteral("03-failed-cycle-red"));

    ASSERT_TRUE(execSql(database, NoTransfers.constData()));
    EXPECT_TRUE(test::waitFor([&] { return iconIs(IconColour::Green); }))
        << "an empty result did not turn it green";
    // The cycles modified the one entry; the window stayed in the tray throughout.
    EXPECT_TRUE(inTray(window));
}

TEST_F(TrayE2E, LeftClickRestoresWithCaptionAndMinimizeSendsItBack)
{
    ASSERT_TRUE(session.startTrayHost()) << session.error().toStdString();
    Child& monitor = startMonitor(0);
    qulonglong window = 0;
    const QRect icon = startIntoTray(monitor, window);
    ASSERT_TRUE(test::waitFor([&] { return iconIs(IconColour::Green); }));

    // Idle in the tray with automatic refresh off: nothing of its own wakes the program.
    EXPECT_TRUE(staysAsleep(monitor.pid())) << "the program woke up while idle in the tray";

    ASSERT_TRUE(session.click(icon.center(), 1));
    moveMouseAway();
    ASSERT_TRUE(test::waitFor([&] { return shown(window) && session.trayIcons().isEmpty(); }))
        << "a left click did not restore the window and remove the icon";
    EXPECT_FALSE(test::waitFor([&] { return !session.windowInfo(window).viewable; }, 700ms))
        << "the restored window went back into the tray";
    EXPECT_EQ(session.windowName(window), Caption);
    session.keepScreenshot(QStringLiteral("04-restored-from-tray"));
    // The form's outer size counts the window manager's frame.
    QRect outer;
    EXPECT_TRUE(test::waitFor([&] {
        return (outer = session.outerGeometry(window)).size() == QSize(450, 280);
    })) << "outer "
        << outer.width() << "x" << outer.height();

    // No maximize button: the hints ask for none, and a maximize by the title bar is turned back.
    const std::optional<MotifHints> hints =
        MotifHints::fromXprop(session.property(window, QStringLiteral("_MOTIF_WM_HINTS")));
    ASSERT_TRUE(hints) << "the window sets no Motif hints";
    EXPECT_FALSE(hints->offersMaximize()) << "functions allow maximize: " << hints->functions;
    EXPECT_FALSE(hints->drawsMaximize()) << "decorations show maximize: " << hints->decorations;
    EXPECT_TRUE(hints->offersMinimize()) << "no minimize function: " << hints->functions;
    const QRect normal = session.windowInfo(window).geometry;
    const QMargins frame = session.frameExtents(window);
    ASSERT_FALSE(frame.isNull());
    const QPoint title(normal.center().x(), normal.top() - frame.top() / 2);
    ASSERT_TRUE(session.click(title, 1, 2)); // openbox maximizes on a title double click
    const bool grew =
        test::waitFor([&] { return session.windowInfo(window).geometry.size() != normal.size(); }, 1500ms);
    EXPECT_TRUE(test::waitFor([&] {
        return session.windowInfo(window).geometry.size() == normal.size() &&
               !isMaximized(session.property(window, QStringLiteral("_NET_WM_STATE")));
    })) << "the window stayed maximized (its size was seen to change: "
        << grew << ")";

    ASSERT_TRUE(
        session.run(QStringLiteral("xdotool"), {QStringLiteral("windowminimize"), QString::number(window)}));
    EXPECT_TRUE(test::waitFor([&] { return inTray(window); }))
        << "minimize did not send the window into the tray";
    // And it stays there: no unpainted window comes back on the screen after the hide.
    EXPECT_FALSE(test::waitFor([&] { return session.windowInfo(window).viewable; }, 700ms))
        << "the hidden window was mapped again";
    EXPECT_TRUE(test::waitFor([&] { return iconIs(IconColour::Green); }));
    session.keepScreenshot(QStringLiteral("05-minimized-into-tray"));

    // Back again from there, normal and painted (the panel shows the button face, not black).
    const QRect again = session.trayIcons().value(0);
    ASSERT_TRUE(session.click(again.center(), 1));
    moveMouseAway();
    ASSERT_TRUE(test::waitFor([&] { return shown(window) && session.trayIcons().isEmpty(); }))
        << "the window did not come back a second time";
    const QRect now = session.windowInfo(window).geometry;
    EXPECT_EQ(now.size(), normal.size());
    // Two points of the panel above its label, clear of text and buttons.
    const QPoint left(now.left() + 3, now.bottom() - 33), middle(now.center().x(), now.bottom() - 33);
    EXPECT_TRUE(test::waitFor([&] {
        const QImage screen = session.screenshot();
        return qGray(screen.pixel(left)) > 0xD0 && qGray(screen.pixel(middle)) > 0xD0;
    })) << "the restored window is not painted";
    EXPECT_TRUE(monitor.running());
}

TEST_F(TrayE2E, TrayMenuEscapeChangesNothingAndCloseEndsTheProgram)
{
    ASSERT_TRUE(session.startTrayHost()) << session.error().toStdString();
    Child& monitor = startMonitor(0);
    qulonglong window = 0;
    const QRect icon = startIntoTray(monitor, window);

    // On a loaded X server a click just after the icon docked can be lost: a user clicks again,
    // and so does this, past the double-click time.
    const auto rightClickMenus = [&](QPoint at) {
        QList<QRect> opened;
        for (int attempt = 0; attempt < 3 && opened.isEmpty(); ++attempt) {
            if (!session.click(at, 3))
                break;
            test::waitFor([&] { return !(opened = session.popupsOf(monitor.pid(), window)).isEmpty(); }, 5s);
        }
        return opened;
    };
    QList<QRect> menus = rightClickMenus(icon.center() - QPoint(6, 0));
    ASSERT_FALSE(menus.isEmpty()) << "a right click opened no menu";
    // At the pointer: the menu touches the icon's corner it was opened from (clamped to the screen).
    EXPECT_LE(std::abs(menus.first().top() - icon.center().y()), 2);
    session.keepScreenshot(QStringLiteral("06-tray-menu"));
    ASSERT_TRUE(session.key(QStringLiteral("Escape")));
    EXPECT_TRUE(test::waitFor([&] { return session.popupsOf(monitor.pid(), window).isEmpty(); }));
    EXPECT_TRUE(monitor.running());
    EXPECT_TRUE(inTray(window)) << "dismissing the menu changed the tray or the window";

    // Away from the first click: two right presses close in time and place make a double click,
    // which Qt's tray icon drops.
    menus = rightClickMenus(icon.center() + QPoint(6, 0));
    ASSERT_FALSE(menus.isEmpty()) << "the second right click opened no menu";
    ASSERT_TRUE(session.click(menus.first().center(), 1)); // its one item, "Закрыть"
    const std::optional<int> exitCode = monitor.waitForExit(10s);
    ASSERT_TRUE(exitCode.has_value()) << "\"Закрыть\" did not end the program";
    EXPECT_EQ(*exitCode, 0);
    session.keepScreenshot(QStringLiteral("07-closed-no-icon"));
}

// The second click of a double click must not land on the desktop behind a tray that shrank.
TEST_F(TrayE2E, ADoubleClickOnTheIconRestoresTheActiveWindow)
{
    ASSERT_TRUE(session.startTrayHost()) << session.error().toStdString();
    Child& monitor = startMonitor(0, ThreeTransfers);
    qulonglong window = 0;
    const QRect icon = startIntoTray(monitor, window);
    ASSERT_TRUE(session.click(icon.center(), 1, 2));
    moveMouseAway();
    ASSERT_TRUE(test::waitFor([&] { return shown(window) && session.trayIcons().isEmpty(); }))
        << "a double click did not restore the window";
    EXPECT_TRUE(test::waitFor([&] { return session.activeWindow() == window; }))
        << "the window restored by a double click is not the active one";
    EXPECT_FALSE(test::waitFor([&] { return session.activeWindow() != window; }, 700ms))
        << "the window restored by a double click lost the focus";
    // The focus is where Enter finds it: the Refresh button runs a cycle that finds the rows.
    ASSERT_TRUE(session.key(QStringLiteral("Return")));
    const QRect client = session.windowInfo(window).geometry;
    const QRect gridArea(client.left(), client.top(), client.width(), client.height() - 37);
    EXPECT_TRUE(test::waitFor([&] { return readGrid(session.screenshot(), gridArea).textLines == 4; }))
        << "Enter after the restore by a double click ran no refresh";
}

TEST_F(TrayE2E, ClosingTheRestoredWindowEndsTheProgram)
{
    ASSERT_TRUE(session.startTrayHost()) << session.error().toStdString();
    Child& monitor = startMonitor(0);
    qulonglong window = 0;
    const QRect icon = startIntoTray(monitor, window);
    ASSERT_TRUE(session.click(icon.center(), 1));
    ASSERT_TRUE(test::waitFor([&] { return shown(window); }));
    // Alt+F4 is openbox's close: the window manager asks the window to close.
    ASSERT_TRUE(test::waitFor([&] { return session.activeWindow() == window; }))
        << "the restored window did not become the active one";
    ASSERT_TRUE(session.key(QStringLiteral("alt+F4")));
    const std::optional<int> exitCode = monitor.waitForExit(10s);
    ASSERT_TRUE(exitCode.has_value()) << "closing the window did not end the program";
    EXPECT_EQ(*exitCode, 0);
}

TEST_F(TrayE2E, TwoCopiesShowTwoIcons)
{
    ASSERT_TRUE(session.startTrayHost()) << session.error().toStdString();
    Child& first = startMonitor(0);
    Child& second = startMonitor(0);
    ASSERT_TRUE(first.started() && second.started());
    QList<QRect> icons;
    ASSERT_TRUE(test::waitFor([&] { return (icons = session.trayIcons()).size() == 2; }))
        << "icons docked: " << icons.size();
    EXPECT_NE(icons[0], icons[1]);
    for (const QRect& icon : icons)
        EXPECT_TRUE(test::waitFor([&] { return session.iconColour(icon) == IconColour::Green; }));
    session.keepScreenshot(QStringLiteral("08-two-copies"));
}

TEST_F(TrayE2E, WithoutATrayHostTheWindowMinimizesNormally)
{
    ASSERT_FALSE(session.trayAvailable());
    Child& monitor = startMonitor(0);
    const qulonglong window = waitForMainWindow(monitor);
    ASSERT_NE(window, 0u);
    // Minimized and still one of the desktop's windows, so it can be brought back.
    ASSERT_TRUE(test::waitFor([&] { return session.wmState(window) == QStringLiteral("Iconic"); }))
        << "state: " << session.wmState(window).toStdString();
    EXPECT_TRUE(session.isManaged(window));

    ASSERT_TRUE(
        session.run(QStringLiteral("xdotool"), {QStringLiteral("windowactivate"), QString::number(window)}));
    EXPECT_TRUE(test::waitFor([&] { return shown(window); }))
        << "the minimized window could not be brought back";
    session.keepScreenshot(QStringLiteral("09-no-tray-brought-back-from-minimized"));
    EXPECT_TRUE(monitor.running());
}

// With no notification area a print window that has the focus sends the main window back to
// minimized when the focus returns to it, as it would send it into the tray; a restore by the
// window manager still leaves it shown.
TEST_F(TrayE2E, WithoutATrayHostARestoreLeavesTheWindowShownAfterAPrintWindowHadTheFocus)
{
    ASSERT_FALSE(session.trayAvailable());
    Child& monitor = startMonitor(0);
    const qulonglong window = waitForMainWindow(monitor);
    ASSERT_NE(window, 0u);
    ASSERT_TRUE(test::waitFor([&] { return session.wmState(window) == QStringLiteral("Iconic"); }));
    const auto activate = [&] {
        return session
            .run(QStringLiteral("xdotool"), {QStringLiteral("windowactivate"), QString::number(window)})
            .has_value();
    };
    ASSERT_TRUE(activate());
    ASSERT_TRUE(test::waitFor([&] { return shown(window) && session.activeWindow() == window; }));

    // Alt+P opens a print window; the print fails (no spooler) with the error box over it.
    ASSERT_TRUE(session.key(QStringLiteral("alt+p")));
    qulonglong print = 0;
    ASSERT_TRUE(test::waitFor([&] {
        print = session.windowNamed(monitor.pid(), QStringLiteral("Печать"));
        return print != 0 && session.windowInfo(print).viewable;
    })) << "Alt+P opened no print window";
    ASSERT_TRUE(test::waitFor([&] {
        const qulonglong active = session.activeWindow();
        return active != 0 && active != window && active != print;
    })) << "no error box for the failed print";
    ASSERT_TRUE(session.key(QStringLiteral("Return")));
    ASSERT_TRUE(test::waitFor([&] { return session.activeWindow() == print; }));

    const auto restoreStays = [&](const char* when) {
        ASSERT_TRUE(test::waitFor([&] { return session.wmState(window) == QStringLiteral("Iconic"); }))
            << when << ": the focus back on the main window did not minimize it";
        ASSERT_TRUE(activate());
        EXPECT_TRUE(test::waitFor([&] { return shown(window); }))
            << when << ": the window manager could not restore the window";
        EXPECT_FALSE(test::waitFor([&] { return !shown(window); }, 1000ms))
            << when << ": the restored window went straight back to minimized";
    };
    ASSERT_TRUE(activate());
    restoreStays("print window open");
    session.keepScreenshot(QStringLiteral("13-no-tray-restored-after-print-window"));

    // The print window takes the focus again and is closed: the focus falls back to the main window.
    ASSERT_TRUE(
        session.run(QStringLiteral("xdotool"), {QStringLiteral("windowactivate"), QString::number(print)}));
    ASSERT_TRUE(test::waitFor([&] { return session.activeWindow() == print; }));
    ASSERT_TRUE(session.key(QStringLiteral("alt+F4")));
    ASSERT_TRUE(test::waitFor([&] { return !session.windowInfo(print).viewable; }));
    if (session.wmState(window) != QStringLiteral("Iconic")) {
        ASSERT_TRUE(activate());
    }
    restoreStays("print window closed");
    EXPECT_TRUE(monitor.running());
}

TEST_F(TrayE2E, ATrayHostThatRestartsGetsTheIconBack)
{
    ASSERT_TRUE(session.startTrayHost()) << session.error().toStdString();
    Child& monitor = startMonitor(0);
    qulonglong window = 0;
    startIntoTray(monitor, window);

    // The tray goes while the window is in it: the window comes out minimized, never unreachable.
    session.stopTrayHost();
    EXPECT_TRUE(test::waitFor([&] {
        return session.wmState(window) == QStringLiteral("Iconic") && session.isManaged(window);
    })) << "the window was left hidden with no tray; state: "
        << session.wmState(window).toStdString();
    EXPECT_FALSE(session.trayAvailable());
    EXPECT_TRUE(monitor.running());

    // A tray again: the minimized window goes back into it, as on a minimize.
    ASSERT_TRUE(session.startTrayHost()) << session.error().toStdString();
    EXPECT_TRUE(test::waitFor([&] { return inTray(window); })) << "the window did not go back into the tray";
    ASSERT_TRUE(test::waitFor([&] { return iconIs(IconColour::Green); })) << "the icon did not come back";
    EXPECT_TRUE(monitor.running());
    // A double click this time: the first click restores, the second changes nothing.
    const QRect icon = session.trayIcons().value(0);
    ASSERT_TRUE(session.click(icon.center(), 1, 2));
    moveMouseAway();
    EXPECT_TRUE(test::waitFor([&] { return shown(window) && session.trayIcons().isEmpty(); }))
        << "the icon that came back does not restore the window";
    EXPECT_TRUE(monitor.running());
}

// The usual race at log-in: the program starts before the desktop's tray.
TEST_F(TrayE2E, ATrayHostThatStartsAfterTheProgramTakesTheMinimizedWindow)
{
    ASSERT_FALSE(session.trayAvailable());
    Child& monitor = startMonitor(300, ThreeTransfers);
    const qulonglong window = waitForMainWindow(monitor);
    ASSERT_NE(window, 0u);
    ASSERT_TRUE(test::waitFor([&] { return session.wmState(window) == QStringLiteral("Iconic"); }));

    ASSERT_TRUE(session.startTrayHost()) << session.error().toStdString();
    EXPECT_TRUE(test::waitFor([&] { return inTray(window); }))
        << "the minimized window did not move into the tray that came";
    // The icon shows the status the cycles found while there was no tray.
    EXPECT_TRUE(test::waitFor([&] { return iconIs(IconColour::Yellow); }));
    session.keepScreenshot(QStringLiteral("14-tray-came-after-the-program"));
    ASSERT_TRUE(restoreByClick(session.trayIcons().value(0), window));
    EXPECT_TRUE(test::waitFor([&] { return session.trayIcons().isEmpty(); }));
    EXPECT_TRUE(monitor.running());
}

TEST_F(TrayE2E, GridFillsOnThePeriodUnderTheCaptionFromTheSettings)
{
    qulonglong window = 0;
    // No click on Refresh: the period alone runs the cycle that finds the rows.
    ASSERT_TRUE(restoredWithRows(window));
    EXPECT_EQ(session.windowName(window), Caption);

    // The header and three rows; columns 8 x characters + 10 wide, by the longest trimmed value.
    const QRect client = session.windowInfo(window).geometry;
    const QRect gridArea(client.left(), client.top(), client.width(), client.height() - 37);
    GridLook look;
    EXPECT_TRUE(test::waitFor([&] {
        look = readGrid(session.screenshot(), gridArea);
        return look.textLines == 4 && look.columnWidths.size() >= 3;
    })) << "text lines: "
        << look.textLines;
    session.keepScreenshot(QStringLiteral("10-grid-filled"));
    ASSERT_GE(look.columnWidths.size(), 3);
    EXPECT_EQ(look.columnWidths.mid(0, 3), (QList<int>{8 * 2 + 10, 8 * 13 + 10, 8 * 8 + 10}));
}

TEST_F(TrayE2E, ACycleWhileShownChangesOnlyTheWindowIconAndMinimizeTakesIt)
{
    qulonglong window = 0;
    ASSERT_TRUE(restoredWithRows(window));

    const QRect titleIcon = titleIconOf(window);
    ASSERT_FALSE(titleIcon.isEmpty());
    EXPECT_TRUE(test::waitFor([&] { return session.iconColour(titleIcon) == IconColour::Yellow; }));

    ASSERT_TRUE(execSql(lastDatabase(), "DROP TABLE transfers"));
    EXPECT_TRUE(test::waitFor([&] { return session.iconColour(titleIcon) == IconColour::Red; }))
        << "the failing cycle did not turn the window icon red";
    session.keepScreenshot(QStringLiteral("11-shown-window-icon-red"));
    EXPECT_TRUE(session.trayIcons().isEmpty()) << "a cycle while shown made a tray entry";

    ASSERT_TRUE(
        session.run(QStringLiteral("xdotool"), {QStringLiteral("windowminimize"), QString::number(window)}));
    EXPECT_TRUE(test::waitFor([&] { return inTray(window) && iconIs(IconColour::Red); }))
        << "minimize did not add the entry with the current, red icon";
    session.keepScreenshot(QStringLiteral("12-minimized-red-in-tray"));
}

// The Refresh button took the focus at the first activation, while the grid was hidden, and keeps
// it in the tray: after a restore Enter runs a refresh.
TEST_F(TrayE2E, AfterARestoreEnterRefreshes)
{
    ASSERT_TRUE(session.startTrayHost()) << session.error().toStdString();
    Child& monitor = startMonitor(0, ThreeTransfers);
    qulonglong window = 0;
    const QRect icon = startIntoTray(monitor, window);
    ASSERT_TRUE(restoreByClick(icon, window));
    ASSERT_TRUE(test::waitFor([&] { return session.activeWindow() == window; }))
        << "the restored window did not become the active one";

    const QRect client = session.windowInfo(window).geometry;
    const QRect titleIcon = titleIconOf(window);
    ASSERT_FALSE(titleIcon.isEmpty());
    ASSERT_TRUE(test::waitFor([&] { return session.iconColour(titleIcon) == IconColour::Green; }));
    ASSERT_TRUE(session.key(QStringLiteral("Return")));
    EXPECT_TRUE(test::waitFor([&] { return session.iconColour(titleIcon) == IconColour::Yellow; }))
        << "Enter after the restore ran no refresh";
    const QRect gridArea(client.left(), client.top(), client.width(), client.height() - 37);
    EXPECT_TRUE(test::waitFor([&] { return readGrid(session.screenshot(), gridArea).textLines == 4; }));
}

// A range selected with the mouse stays selected while the period refills the grid, also when a
// cycle brings one more row and the next one takes it away again.
TEST_F(TrayE2E, ASelectedRangeStaysSelectedThroughTheCycles)
{
    qulonglong window = 0;
    ASSERT_TRUE(restoredWithRows(window));
    const QRect gridArea = gridAreaOf(window);
    const GridLook look = waitForGrid(window, 3);
    ASSERT_GE(look.columnLines.size(), 4);

    // From the payee of the first record to the amount of the second, the second with Shift.
    const QPoint from = look.cell(1, 0), to = look.cell(2, 1);
    ASSERT_TRUE(session.click(from, 1));
    ASSERT_TRUE(session.run(QStringLiteral("xdotool"),
                            {QStringLiteral("mousemove"), QString::number(to.x()), QString::number(to.y()),
                             QStringLiteral("keydown"), QStringLiteral("shift"), QStringLiteral("click"),
                             QStringLiteral("1"), QStringLiteral("keyup"), QStringLiteral("shift")}));
    moveMouseAway();
    const auto selectedAsMade = [&] {
        const QImage screen = session.screenshot();
        const int half = 8;
        return looksSelected(screen, look.cell(1, 0), half) && looksSelected(screen, look.cell(2, 0), half) &&
               looksSelected(screen, look.cell(1, 1), half) && looksSelected(screen, look.cell(2, 1), half) &&
               !looksSelected(screen, look.cell(0, 0), 4) && !looksSelected(screen, look.cell(1, 2), half);
    };
    ASSERT_TRUE(test::waitFor(selectedAsMade)) << "the range was not drawn selected";

    const QString database = lastDatabase();
    ASSERT_TRUE(execSql(database, "INSERT INTO transfers VALUES (4, 'Орлов', '5.00')"));
    ASSERT_TRUE(test::waitFor([&] { return readGrid(session.screenshot(), gridArea).textLines == 5; }))
        << "no cycle brought the new row";
    EXPECT_TRUE(selectedAsMade()) << "a cycle wiped the selection";
    session.keepScreenshot(QStringLiteral("13-selection-kept"));
    ASSERT_TRUE(execSql(database, "DELETE FROM transfers WHERE id = 4"));
    ASSERT_TRUE(test::waitFor([&] { return readGrid(session.screenshot(), gridArea).textLines == 4; }));
    EXPECT_TRUE(selectedAsMade()) << "a cycle wiped the selection";
}

// Tab leaves the grid for the Retry button at once, so Enter then refreshes.
TEST_F(TrayE2E, TabFromTheGridGoesToRetry)
{
    ASSERT_TRUE(session.startTrayHost()) << session.error().toStdString();
    Child& monitor = startMonitor(0, ThreeTransfers);
    qulonglong window = 0;
    const QRect icon = startIntoTray(monitor, window);
    ASSERT_TRUE(restoreByClick(icon, window));
    const QRect titleIcon = titleIconOf(window);
    ASSERT_TRUE(test::waitFor([&] { return session.iconColour(titleIcon) == IconColour::Green; }));
    ASSERT_TRUE(session.key(QStringLiteral("Return")));
    ASSERT_TRUE(test::waitFor([&] { return session.iconColour(titleIcon) == IconColour::Yellow; }));
    const QRect gridArea = gridAreaOf(window);
    const GridLook look = waitForGrid(window, 3);
    ASSERT_GE(look.columnLines.size(), 4);

    // The focus in the grid, on the first record's first cell; then one Tab and Enter.
    ASSERT_TRUE(session.click(look.cell(0, 0), 1));
    moveMouseAway();
    ASSERT_TRUE(execSql(lastDatabase(), "DELETE FROM transfers"));
    ASSERT_TRUE(session.key(QStringLiteral("Tab")));
    ASSERT_TRUE(session.key(QStringLiteral("Return")));
    EXPECT_TRUE(test::waitFor([&] { return session.iconColour(titleIcon) == IconColour::Green; }))
        << "Tab and Enter from the grid ran no refresh";
    EXPECT_TRUE(test::waitFor([&] { return readGrid(session.screenshot(), gridArea).textLines == 1; }));
}

// The period label ends before the Print button and shows its whole text: the longest period's
// label reaches further than one three digits shorter, both starting where the form puts them.
TEST_F(TrayE2E, TheLongestPeriodReadsWholeBeforeTheButtons)
{
    ASSERT_TRUE(session.startTrayHost()) << session.error().toStdString();
    // The label's ink in the panel, left and right, relative to the window.
    const auto labelInk = [&](int period) -> std::pair<int, int> {
        Child& monitor = startMonitor(period);
        qulonglong window = 0;
        const QRect icon = startIntoTray(monitor, window);
        EXPECT_TRUE(restoreByClick(icon, window));
        const QRect client = session.windowInfo(window).geometry;
        std::pair<int, int> ink{-1, -1};
        // Left of the Print button (296 pixels in), between the panel's top edge and its bottom.
        const QRect band(client.left() + 2, client.bottom() - 37 + 4, 296 - 2, 37 - 6);
        EXPECT_TRUE(test::waitFor([&] {
            const QImage screen = session.screenshot();
            ink = {-1, -1};
            for (int x = band.left(); x <= band.right(); ++x)
                for (int y = band.top(); y <= band.bottom(); ++y)
                    if (qGray(screen.pixel(x, y)) < 0x70) {
                        if (ink.first < 0)
                            ink.first = x - client.left();
                        ink.second = x - client.left();
                        break;
                    }
            return ink.first >= 0;
        })) << "no label to be seen";
        session.keepScreenshot(QStringLiteral("14-period-label-%1").arg(period));
        monitor.stop();
        EXPECT_TRUE(test::waitFor([&] { return session.trayIcons().isEmpty(); }));
        return ink;
    };
    const auto [shortLeft, shortRight] = labelInk(4294967);
    const auto [longLeft, longRight] = labelInk(-1); // read as 4294967295
    EXPECT_LE(std::abs(shortLeft - 10), 2);
    EXPECT_LE(std::abs(longLeft - 10), 2);
    EXPECT_GE(longRight - shortRight, 12) << "the longest period is cut: " << shortRight << " " << longRight;
    EXPECT_LE(longRight, 296 - 2) << "the label runs into the Print button";
}

} // namespace
} // namespace quelvane::e2e
