// The real program on a private X desktop (Xvfb, openbox, trayer), driven as a user would with
// xdotool; what it shows is read back from the window system and from screenshots.
#include "MonitorFolder.h"
#include "StatusNotifierBus.h"
#include "support/TestSupport.h"
#include "support/X11Session.h"
#include "WaylandSession.h"

#include <gtest/gtest.h>
#include <iostream>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QThread>
#include <sqlite3.h>

namespace quelvane::e2e {
namespace {

const QByteArray EmptyTransfers = "CREATE TABLE transfers(id INTEGER PRIMARY KEY, payee TEXT, amount TEXT);";
const QByteArray ThreeTransfers = EmptyTransfers +
                                  "INSERT INTO transfers VALUES (1, 'Иванов И.И.', '1500.00'),"
                                  "(2, 'ООО \"Ромашка\"   ', '250.50'),"
                                  "(3, 'Сидорова А.', '99999.99');";

void execSql(const QString& database, const char* sql)
{
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(database.toUtf8().constData(), &db), SQLITE_OK);
    sqlite3_busy_timeout(db, 5000); // the program reads the same file on its period
    char* error = nullptr;
    const int rc = sqlite3_exec(db, sql, nullptr, nullptr, &error);
    const std::string message = error ? error : "";
    sqlite3_free(error);
    sqlite3_close(db);
    ASSERT_EQ(rc, SQLITE_OK) << message;
}

// Voluntary context switches of the program's main thread: it only wakes for something to do.
long long mainThreadWakeUps(qint64 pid)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    const QRegularExpressionMatch m = QRegularExpression(QStringLiteral("voluntary_ctxt_switches:\\s*(\\d+)"))
                                          .match(QString::fromLatin1(status.readAll()));
    return m.hasMatch() ? m.captured(1).toLongLong() : -1;
}

// Whether the program, once the last events of its start (focus, docking) have come in a short
// quiet spell, sleeps on without waking for a while.
bool staysAsleep(qint64 pid)
{
    long long seen = mainThreadWakeUps(pid);
    if (seen < 0)
        return false;
    QDeadlineTimer quiet(300ms);
    if (!test::waitFor([&] {
            const long long now = mainThreadWakeUps(pid);
            if (now != seen) {
                seen = now;
                quiet.setRemainingTime(300ms);
            }
            return quiet.hasExpired();
        }))
        return false;
    return !test::waitFor([&] { return mainThreadWakeUps(pid) != seen; }, 1500ms);
}

// What a screenshot of the grid shows: lines of text from top to bottom (and the middle of each),
// and the vertical grid lines of the data rows with the widths of the columns between them.
struct GridLook
{
    int textLines = 0;
    QList<int> lineMiddles;
    QList<int> columnLines;
    QList<int> columnWidths;

    // The middle of the cell in column col of record row (0 the first record), on the screen.
    QPoint cell(int col, int row) const
    {
        return {(columnLines.value(col) + columnLines.value(col + 1)) / 2, lineMiddles.value(row + 1)};
    }
};

GridLook readGrid(const QImage& screen, const QRect& area)
{
    GridLook look;
    const auto dark = [&](int x, int y) { return qGray(screen.pixel(x, y)) < 0x70; };
    const auto blank = [&](int x, int y) { return qGray(screen.pixel(x, y)) >= 0xF8; };
    int firstText = -1, lastText = -1, lineTop = -1;
    bool inText = false;
    for (int y = area.top(); y <= area.bottom(); ++y) {
        bool any = false;
        for (int x = area.left() + 2; x < area.right() - 2 && !any; ++x)
            any = dark(x, y);
        if (any && !inText) {
            ++look.textLines;
            lineTop = y;
            if (look.textLines == 2)
                firstText = y;
        }
        if (!any && inText)
            look.lineMiddles << (lineTop + y - 1) / 2;
        if (any)
            lastText = y;
        inText = any;
    }
    if (firstText < 0)
        return look;
    // Vertical lines run unbroken through every data row; text does not.
    QList<int> lines;
    for (int x = area.left(); x <= area.right(); ++x) {
        bool unbroken = true;
        for (int y = firstText; y <= lastText && unbroken; ++y)
            unbroken = !blank(x, y);
        if (unbroken && (lines.isEmpty() || lines.last() != x - 1))
            lines << x;
        else if (unbroken)
            lines.last() = x; // a frame two pixels wide counts once, at its inner side
    }
    for (qsizetype i = 1; i < lines.size(); ++i)
        look.columnWidths << lines[i] - lines[i - 1];
    look.columnLines = lines;
    return look;
}

// Whether the cell around `middle` is drawn in the selection's colour: most pixels of a band
// through its middle are coloured, not grey, black or white.
bool looksSelected(const QImage& screen, QPoint middle, int halfWidth)
{
    int coloured = 0, all = 0;
    for (int x = middle.x() - halfWidth; x <= middle.x() + halfWidth; ++x)
        for (int y = middle.y() - 2; y <= middle.y() + 2; ++y, ++all) {
            const QRgb p = screen.pixel(x, y);
            coloured += std::abs(qBlue(p) - qRed(p)) > 40 ? 1 : 0;
        }
    return all > 0 && coloured * 2 > all;
}

class TrayE2E : public ::testing::Test
{
protected:
    void SetUp() override
    {
        const QStringList missing = missingTools();
        if (!missing.isEmpty()) {
            if (test::suiteRequiresAllComponents())
                FAIL() << "missing tools: " << missing.join(QLatin1Char(' ')).toStdString();
            GTEST_SKIP() << "missing tools: " << missing.join(QLatin1Char(' ')).toStdString();
        }
        ASSERT_TRUE(session.start()) << session.error().toStdString();
    }

    void TearDown() override
    {
        if (!HasFailure())
            return;
        for (const QString& log : {QStringLiteral("openbox.log"), QStringLiteral("trayer.log")}) {
            QFile f(QDir(session.folder()).filePath(log));
            if (f.open(QIODevice::ReadOnly))
                std::cerr << "--- " << log.toStdString() << "\n" << f.readAll().right(2000).toStdString();
        }
        for (const auto& folder : folders) {
            QFile f(folder->dir.filePath(QStringLiteral("quelvane.log")));
            if (f.open(QIODevice::ReadOnly))
                std::cerr << "--- quelvane.log\n" << f.readAll().right(2000).toStdString();
        }
    }

    // Starts a copy of the program in its own folder, the folder being its current one too.
    Child& startMonitor(int periodMs, const QByteArray& schema = EmptyTransfers,
                        const QString& extraSettings = QString())
    {
        folders.push_back(std::make_unique<MonitorFolder>(periodMs, schema, extraSettings));
        const MonitorFolder& folder = *folders.back();
        QProcessEnvironment env = session.environment();
        // Prints never reach the machine's spooler: this one does not exist, so a print fails.
        env.insert(QStringLiteral("CUPS_SERVER"), session.folder() + QStringLiteral("/no-cupsd.sock"));
        monitors.push_back(std::make_unique<Child>(folder.program(), QStringList(), env, folder.dir.path(),
                                                   folder.dir.filePath(QStringLiteral("quelvane.log"))));
        return *monitors.back();
    }

    qulonglong waitForMainWindow(const Child& monitor)
    {
        qulonglong window = 0;
        test::waitFor([&] { return (window = session.windowNamed(monitor.pid(), Caption)) != 0; });
        return window;
    }

    // In the tray: the window is withdrawn (not minimized, not shown, not among the desktop's
    // windows, so no taskbar entry) and exactly one icon is docked.
    bool inTray(qulonglong window)
    {
        return !session.windowInfo(window).viewable && session.wmState(window) != QStringLiteral("Iconic") &&
               !session.isManaged(window) && session.trayIcons().size() == 1;
    }

    bool iconIs(IconColour colour)
    {
        const QList<QRect> icons = session.trayIcons();
        return icons.size() == 1 && session.iconColour(icons.first()) == colour;
    }

    bool shown(qulonglong window)
    {
        return session.windowInfo(window).viewable && session.wmState(window) == QStringLiteral("Normal");
    }

    // Starts a monitor and waits until it has gone into the tray; the icon's geometry.
    QRect startIntoTray(Child& monitor, qulonglong& window)
    {
        EXPECT_TRUE(monitor.started());
        window = waitForMainWindow(monitor);
        EXPECT_NE(window, 0u) << "no main window with the caption from the settings";
        EXPECT_TRUE(test::waitFor([&] { return inTray(window); })) << "the start did not end in the tray";
        const QList<QRect> icons = session.trayIcons();
        return icons.isEmpty() ? QRect() : icons.first();
    }

    void moveMouseAway()
    {
        session.run(QStringLiteral("xdotool"),
                    {QStringLiteral("mousemove"), QStringLiteral("20"), QStringLiteral("700")});
    }

    // A left click on the tray icon, and the window back on the screen.
    bool restoreByClick(const QRect& icon, qulonglong window)
    {
        if (!session.click(icon.center(), 1))
            return false;
        moveMouseAway();
        return test::waitFor([&] { return shown(window); });
    }

    // A monitor on three rows with a 300 ms period, brought back from the tray once its period
    // has found them (the tray turned yellow).
    bool restoredWithRows(qulonglong& window)
    {
        if (!session.startTrayHost()) {
            ADD_FAILURE() << session.error().toStdString();
            return false;
        }
        const QRect icon = startIntoTray(startMonitor(300, ThreeTransfers), window);
        return test::waitFor([&] { return iconIs(IconColour::Yellow); }) && restoreByClick(icon, window);
    }

    // The grid's part of the window: all of it above the 37 pixel panel.
    QRect gridAreaOf(qulonglong window) const
    {
        const QRect client = session.windowInfo(window).geometry;
        return QRect(client.left(), client.top(), client.width(), client.height() - 37);
    }

    // The grid once it shows the header and `records` rows with their column lines.
    GridLook waitForGrid(qulonglong window, int records)
    {
        GridLook look;
        EXPECT_TRUE(test::waitFor([&] {
            look = readGrid(session.screenshot(), gridAreaOf(window));
            return look.textLines == records + 1 && look.columnLines.size() >= 4;
        })) << "text lines: "
            << look.textLines;
        return look;
    }

    // Where the window manager draws the window icon: at the left of the title bar.
    QRect titleIconOf(qulonglong window) const
    {
        const QRect client = session.windowInfo(window).geometry;
        const int titleHeight = session.frameExtents(window).top();
        return QRect(client.left(), client.top() - titleHeight, titleHeight + 4, titleHeight);
    }

    X11Session session;
    std::vector<std::unique_ptr<MonitorFolder>> folders;
    std::vector<std::unique_ptr<Child>> monitors; // stopped before the session goes
};

TEST_F(TrayE2E, StartsInTrayGreenAndTheTrayFollowsEveryCycle)
{
    ASSERT_TRUE(session.startTrayHost()) << session.error().toStdString();
    Child& monitor = startMonitor(300);
    qulonglong window = 0;
    startIntoTray(monitor, window);
    ASSERT_TRUE(test::waitFor([&] { return iconIs(IconColour::Green); })) << "no green icon after start";
    session.keepScreenshot(QStringLiteral("01-start-green-in-tray"));

    const QString database = folders.back()->database;
    execSql(database,
            "INSERT INTO transfers VALUES (1, 'Иванов И.И.', '1500.00'), (2, 'Петров П.П.', '20.00')");
    EXPECT_TRUE(test::waitFor([&] { return iconIs(IconColour::Yellow); }))
        << "rows did not turn the tray yellow";
    session.keepScreenshot(QStringLiteral("02-rows-waiting-yellow"));

    execSql(database, "DROP TABLE transfers");
    EXPECT_TRUE(test::waitFor([&] { return iconIs(IconColour::Red); }))
        << "a failing cycle did not turn the tray red";
    session.keepScreenshot(QStringLiteral("03-failed-cycle-red"));

    execSql(database, EmptyTransfers.constData());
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
    const QStringList hints = session.property(window, QStringLiteral("_MOTIF_WM_HINTS"))
                                  .section(QLatin1Char('='), 1)
                                  .split(QLatin1Char(','), Qt::SkipEmptyParts);
    ASSERT_GE(hints.size(), 3);
    const uint flags = hints[0].trimmed().toUInt(nullptr, 16);
    const uint functions = hints[1].trimmed().toUInt(nullptr, 16);
    const uint decorations = hints[2].trimmed().toUInt(nullptr, 16);
    EXPECT_TRUE((flags & 1) && !(functions & 0x11)) << "functions allow maximize: " << functions;
    EXPECT_TRUE((flags & 2) && !(decorations & 0x41)) << "decorations show maximize: " << decorations;
    EXPECT_TRUE(functions & 0x08) << "no minimize function";
    const QRect normal = session.windowInfo(window).geometry;
    const QMargins frame = session.frameExtents(window);
    ASSERT_FALSE(frame.isNull());
    const QPoint title(normal.center().x(), normal.top() - frame.top() / 2);
    ASSERT_TRUE(session.click(title, 1, 2)); // openbox maximizes on a title double click
    const bool grew =
        test::waitFor([&] { return session.windowInfo(window).geometry.size() != normal.size(); }, 1500ms);
    EXPECT_TRUE(test::waitFor([&] {
        return session.windowInfo(window).geometry.size() == normal.size() &&
               !session.property(window, QStringLiteral("_NET_WM_STATE"))
                    .contains(QStringLiteral("MAXIMIZED"));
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

    execSql(folders.back()->database, "DROP TABLE transfers");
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

// XFCE's panel with its status tray: the program's entry is a StatusNotifierItem on the session
// bus, drawn by the panel, which calls the item's methods on clicks and shows its DBusMenu.
class StatusNotifierE2E : public TrayE2E
{
protected:
    // The settings daemon the panel reads its configuration from, in the machine's library folder.
    static QString xfconfd()
    {
        QStringList folders{QStringLiteral("/usr/libexec"), QStringLiteral("/usr/lib")};
        for (const QString& multiarch :
             QDir(QStringLiteral("/usr/lib")).entryList({QStringLiteral("*-linux-gnu*")}))
            folders << QStringLiteral("/usr/lib/") + multiarch;
        for (const QString& folder : folders)
            if (QFile::exists(folder + QStringLiteral("/xfce4/xfconf/xfconfd")))
                return folder + QStringLiteral("/xfce4/xfconf/xfconfd");
        return QStringLiteral("xfconfd");
    }

    void SetUp() override
    {
        TrayE2E::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        QStringList missing;
        for (const QString& tool :
             {QStringLiteral("xfce4-panel"), QStringLiteral("dbus-daemon"), QStringLiteral("gdbus")})
            if (QStandardPaths::findExecutable(tool).isEmpty())
                missing << tool;
        if (!QFile::exists(xfconfd()))
            missing << xfconfd();
        if (!missing.isEmpty()) {
            if (test::suiteRequiresAllComponents())
                FAIL() << "missing: " << missing.join(QLatin1Char(' ')).toStdString();
            GTEST_SKIP() << "no XFCE panel to test with, missing: "
                         << missing.join(QLatin1Char(' ')).toStdString();
        }
        ASSERT_TRUE(session.startSessionBus()) << session.error().toStdString();
        writePanelConfiguration();
        m_xfconfd = std::make_unique<Child>(xfconfd(), QStringList(), session.environment(), session.folder(),
                                            QDir(session.folder()).filePath(QStringLiteral("xfconfd.log")));
        ASSERT_TRUE(m_xfconfd->started());
        ASSERT_TRUE(startPanel());
    }

    void writePanelConfiguration()
    {
        const QString folder =
            QDir(session.folder()).filePath(QStringLiteral("home/.config/xfce4/xfconf/xfce-perchannel-xml"));
        QDir().mkpath(folder);
        // One dark panel along the top of the screen holding only the status tray.
        QFile file(QDir(folder).filePath(QStringLiteral("xfce4-panel.xml")));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(R"(<?xml version="1.0" encoding="UTF-8"?>
<channel name="xfce4-panel" version="1.0">
  <property name="configver" type="int" value="2"/>
  <property name="panels" type="array">
    <value type="int" value="1"/>
    <property name="panel-1" type="empty">
      <property name="position" type="string" value="p=6;x=0;y=0"/>
      <property name="length" type="uint" value="100"/>
      <property name="position-locked" type="bool" value="true"/>
      <property name="size" type="uint" value="32"/>
      <property name="background-style" type="uint" value="1"/>
      <property name="background-rgba" type="array">
        <value type="double" value="0.25"/><value type="double" value="0.25"/>
        <value type="double" value="0.25"/><value type="double" value="1"/>
      </property>
      <property name="plugin-ids" type="array"><value type="int" value="1"/></property>
    </property>
  </property>
  <property name="plugins" type="empty">
    <property name="plugin-1" type="string" value="systray"/>
  </property>
</channel>
)");
    }

    // Starts the panel and waits until its tray has registered as the StatusNotifierItem host.
    bool startPanel()
    {
        m_panel = std::make_unique<Child>(QStandardPaths::findExecutable(QStringLiteral("xfce4-panel")),
                                          QStringList(), session.environment(), session.folder(),
                                          QDir(session.folder()).filePath(QStringLiteral("panel.log")));
        return m_panel->started() && test::waitFor([&] { return sni.hostRegistered(); });
    }
    void stopPanel() { m_panel.reset(); }

    // The one item there is (the program's), once it is registered.
    std::optional<StatusNotifierItem> waitForItem() { return sni.waitForOneItem(); }

    // Both what the item hands the panel and what the panel shows are of this colour.
    bool itemShows(const StatusNotifierItem& item, IconColour colour)
    {
        const QImage pixmap = sni.iconPixmap(item);
        return !pixmap.isNull() && dominantColour(pixmap, pixmap.rect()) == colour &&
               session.iconColour(PanelStrip) == colour;
    }

    // The icon the panel draws: the bounding box of the status colours on the panel.
    QRect panelIcon()
    {
        const QImage screen = session.screenshot();
        QRect box;
        for (int y = PanelStrip.top(); y <= PanelStrip.bottom(); ++y)
            for (int x = PanelStrip.left(); x <= PanelStrip.right(); ++x)
                if (QColor::fromRgb(screen.pixel(x, y)).hsvSaturation() >= 110)
                    box |= QRect(x, y, 1, 1);
        return box;
    }

    // A click on the panel's icon once the panel has settled where it draws it. A panel that has
    // just started may still be laying out its plugins, and a click meanwhile can land beside the
    // icon or before the panel takes input: a user would click again, and so does this, a few times.
    bool restoreByPanelClick(qulonglong window)
    {
        for (int attempt = 0; attempt < 3; ++attempt) {
            QRect icon = panelIcon();
            const bool settled = test::waitFor([&] {
                const QRect now = panelIcon();
                const bool same = !now.isEmpty() && now == icon;
                icon = now;
                return same;
            });
            if (!settled || !session.click(icon.center(), 1))
                return false;
            moveMouseAway();
            if (test::waitFor([&] { return shown(window); }, std::chrono::seconds(5)))
                return true;
        }
        return false;
    }

    // Hidden with the entry on the panel: not shown, not minimized, not one of the desktop's windows.
    bool inPanelTray(qulonglong window)
    {
        return !session.windowInfo(window).viewable && session.wmState(window) != QStringLiteral("Iconic") &&
               !session.isManaged(window) && sni.registeredItems().size() == 1 && !panelIcon().isEmpty();
    }

    static constexpr QRect PanelStrip{0, 0, 1024, 32};
    StatusNotifierBus sni{[this](const QStringList& arguments) {
        return session.run(QStringLiteral("gdbus"), arguments).value_or(QByteArray());
    }};
    std::unique_ptr<Child> m_xfconfd;
    std::unique_ptr<Child> m_panel;
};

TEST_F(StatusNotifierE2E, IconOverDBusFollowsTheStatusAndAClickRestores)
{
    Child& monitor = startMonitor(300);
    const qulonglong window = waitForMainWindow(monitor);
    ASSERT_NE(window, 0u);
    const std::optional<StatusNotifierItem> item = waitForItem();
    ASSERT_TRUE(item) << "the program registered no StatusNotifierItem";
    EXPECT_TRUE(test::waitFor([&] { return inPanelTray(window); })) << "the start did not end in the tray";
    EXPECT_TRUE(test::waitFor([&] { return itemShows(*item, IconColour::Green); }));
    session.keepScreenshot(QStringLiteral("20-xfce-panel-green"));

    execSql(folders.back()->database, "INSERT INTO transfers VALUES (1, 'Иванов И.И.', '1500.00')");
    EXPECT_TRUE(test::waitFor([&] { return itemShows(*item, IconColour::Yellow); }))
        << "rows did not turn the item yellow";
    execSql(folders.back()->database, "DROP TABLE transfers");
    EXPECT_TRUE(test::waitFor([&] { return itemShows(*item, IconColour::Red); }))
        << "a failing cycle did not turn the item red";
    session.keepScreenshot(QStringLiteral("21-xfce-panel-red"));

    // A left click on the panel's icon: the panel calls the item's Activate.
    ASSERT_TRUE(restoreByPanelClick(window));
    EXPECT_TRUE(test::waitFor([&] { return session.activeWindow() == window; }));
    EXPECT_TRUE(test::waitFor([&] { return sni.registeredItems().isEmpty() && panelIcon().isEmpty(); }))
        << "the entry stayed after the restore";
    EXPECT_TRUE(monitor.running());
}

TEST_F(StatusNotifierE2E, TheMenuOverDBusMenuOffersCloseAndItEndsTheProgram)
{
    Child& monitor = startMonitor(0);
    const qulonglong window = waitForMainWindow(monitor);
    ASSERT_NE(window, 0u);
    const std::optional<StatusNotifierItem> item = waitForItem();
    ASSERT_TRUE(item);
    ASSERT_TRUE(test::waitFor([&] { return inPanelTray(window); }));

    // The item names its menu, and the menu holds "Закрыть".
    const QString menu = sni.menuPath(*item);
    ASSERT_FALSE(menu.isEmpty());
    ASSERT_NE(menu, QStringLiteral("/NO_DBUSMENU")) << "the item has no menu for the panel";
    EXPECT_GT(sni.menuEntryId(*item, QStringLiteral("Закрыть")), 0);

    // The panel opens it below the icon on a right click; its one item ends the program.
    const QRect icon = panelIcon();
    ASSERT_FALSE(icon.isEmpty());
    ASSERT_TRUE(session.click(icon.center(), 3));
    QRect shownMenu;
    ASSERT_TRUE(test::waitFor([&] {
        const QImage screen = session.screenshot();
        shownMenu = QRect();
        for (int y = PanelStrip.bottom() + 1; y < PanelStrip.bottom() + 120; ++y)
            for (int x = 0; x < 300; ++x)
                if (qGray(screen.pixel(x, y)) > 0xD0)
                    shownMenu |= QRect(x, y, 1, 1);
        return shownMenu.width() > 40 && shownMenu.height() > 15;
    })) << "a right click on the icon opened no menu";
    session.keepScreenshot(QStringLiteral("22-xfce-panel-menu"));
    ASSERT_TRUE(session.click(shownMenu.center(), 1));
    const std::optional<int> exitCode = monitor.waitForExit(10s);
    ASSERT_TRUE(exitCode.has_value()) << "\"Закрыть\" from the panel's menu did not end the program";
    EXPECT_EQ(*exitCode, 0);
}

TEST_F(StatusNotifierE2E, APanelThatGoesLeavesTheWindowMinimizedAndOneThatComesTakesIt)
{
    Child& monitor = startMonitor(0);
    const qulonglong window = waitForMainWindow(monitor);
    ASSERT_NE(window, 0u);
    ASSERT_TRUE(waitForItem());
    ASSERT_TRUE(test::waitFor([&] { return inPanelTray(window); }));
    // Watching the bus for the panel wakes nothing while it stays.
    EXPECT_TRUE(staysAsleep(monitor.pid())) << "the program woke up while idle in the panel's tray";

    stopPanel();
    EXPECT_TRUE(test::waitFor([&] {
        return session.wmState(window) == QStringLiteral("Iconic") && session.isManaged(window);
    })) << "the window was left hidden with no tray";

    ASSERT_TRUE(startPanel());
    EXPECT_TRUE(test::waitFor([&] { return inPanelTray(window); }))
        << "the minimized window did not go into the panel that came back";
    EXPECT_TRUE(test::waitFor([&] { return session.iconColour(PanelStrip) == IconColour::Green; }));
    session.keepScreenshot(QStringLiteral("23-xfce-panel-came-back"));
    ASSERT_TRUE(restoreByPanelClick(window));
    EXPECT_TRUE(monitor.running());
}

// A Wayland desktop: sway with waybar's tray. The program runs through XWayland there, its entry
// is a StatusNotifierItem, and the host's clicks are the item's D-Bus methods.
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

    MonitorFolder restored(300, EmptyTransfers, QString());
    ASSERT_TRUE(session.handOver(restored.dir.path()));
    auto monitor = session.startProgram(restored.program(), {}, restored.dir.path(),
                                        restored.dir.filePath(QStringLiteral("quelvane.log")));
    ASSERT_TRUE(monitor->started());
    std::optional<StatusNotifierItem> item = sni.waitForOneItem();
    ASSERT_TRUE(item) << "the program registered no StatusNotifierItem with waybar";
    EXPECT_TRUE(test::waitFor([&] { return barShows(IconColour::Green); })) << "no green icon on the bar";
    execSql(restored.database, "INSERT INTO transfers VALUES (1, 'Иванов И.И.', '1500.00')");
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
    MonitorFolder closed(0, EmptyTransfers, QString());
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

    const QString database = folders.back()->database;
    execSql(database, "INSERT INTO transfers VALUES (4, 'Орлов', '5.00')");
    ASSERT_TRUE(test::waitFor([&] { return readGrid(session.screenshot(), gridArea).textLines == 5; }))
        << "no cycle brought the new row";
    EXPECT_TRUE(selectedAsMade()) << "a cycle wiped the selection";
    session.keepScreenshot(QStringLiteral("13-selection-kept"));
    execSql(database, "DELETE FROM transfers WHERE id = 4");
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
    execSql(folders.back()->database, "DELETE FROM transfers");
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
