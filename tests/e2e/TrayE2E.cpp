/*
 * Reads the program's idleness from /proc and the grid's layout from screenshots, and gives the
 * tray tests their shared fixture steps. The image readers work on plain pixels; waitForGrid()
 * feeds them fresh screenshots until the grid is complete. SetUp() starts the desktop, then a test
 * starts a tray host and its monitors, and restoredWithRows() chains these steps up to a window
 * back on the screen. Steps that return a value report failures without ending the test, so
 * callers check what they get.
 */
#include "TrayE2E.h"

#include "support/TestSupport.h"

#include <cstdlib>
#include <iostream>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QRegularExpression>

namespace quelvane::e2e {
namespace {

// Voluntary context switches of the program's main thread: it only wakes for something to do.
long long mainThreadWakeUps(qint64 pid)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    // The pattern also fits the end of "nonvoluntary_ctxt_switches"; the first match is taken, and
    // the kernel lists the voluntary count first.
    const QRegularExpressionMatch m = QRegularExpression(QStringLiteral("voluntary_ctxt_switches:\\s*(\\d+)"))
                                          .match(QString::fromLatin1(status.readAll()));
    return m.hasMatch() ? m.captured(1).toLongLong() : -1;
}

} // namespace

bool staysAsleep(qint64 pid)
{
    long long seen = mainThreadWakeUps(pid);
    if (seen < 0)
        return false;
    // Each new wake-up restarts the 300 ms, so the wait ends only after an unbroken quiet spell. A
    // program that keeps waking runs into the deadline and fails here.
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
    // The wait is meant to time out: a changed count within 1.5 s ends it early and makes the
    // result false.
    return !test::waitFor([&] { return mainThreadWakeUps(pid) != seen; }, 1500ms);
}

GridLook readGrid(const QImage& screen, const QRect& area)
{
    GridLook look;
    const auto dark = [&](int x, int y) { return qGray(screen.pixel(x, y)) < 0x70; };
    const auto blank = [&](int x, int y) { return qGray(screen.pixel(x, y)) >= 0xF8; };
    int firstText = -1, lastText = -1, lineTop = -1;
    bool inText = false;
    for (int y = area.top(); y <= area.bottom(); ++y) {
        bool any = false;
        // Two pixels or more are left out at each side, since a dark frame there would make every
        // row look like text.
        for (int x = area.left() + 2; x < area.right() - 2 && !any; ++x)
            any = dark(x, y);
        if (any && !inText) {
            ++look.textLines;
            lineTop = y;
            // The first text line is the header, so the data rows begin at the second.
            if (look.textLines == 2)
                firstText = y;
        }
        // Here y is the first row without text: a line on rows 10 to 19 closes at y = 20 with
        // middle 14. A line still open at the bottom edge is counted but gets no middle.
        if (!any && inText)
            look.lineMiddles << (lineTop + y - 1) / 2;
        if (any)
            lastText = y;
        inText = any;
    }
    // With no data row there is no span in which to look for vertical lines, so the column lists
    // stay empty.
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
    // Lines at 1, 101 and 251 give the widths 100 and 150, always one fewer than the lines.
    for (qsizetype i = 1; i < lines.size(); ++i)
        look.columnWidths << lines[i] - lines[i - 1];
    look.columnLines = lines;
    return look;
}

bool looksSelected(const QImage& screen, QPoint middle, int halfWidth)
{
    // The band is five pixels high: halfWidth 10 gives 105 pixels, of which 53 must be coloured.
    // Greys have equal red and blue, so text and background do not count.
    int coloured = 0, all = 0;
    for (int x = middle.x() - halfWidth; x <= middle.x() + halfWidth; ++x)
        for (int y = middle.y() - 2; y <= middle.y() + 2; ++y, ++all) {
            const QRgb p = screen.pixel(x, y);
            coloured += std::abs(qBlue(p) - qRed(p)) > 40 ? 1 : 0;
        }
    return all > 0 && coloured * 2 > all;
}

void TrayE2E::SetUp()
{
    // FAIL and GTEST_SKIP leave only this function, so a derived SetUp() has to check for both
    // before it goes on, as the XFCE fixture does.
    const QStringList missing = missingTools();
    if (!missing.isEmpty()) {
        if (test::suiteRequiresAllComponents())
            FAIL() << "missing tools: " << missing.join(QLatin1Char(' ')).toStdString();
        GTEST_SKIP() << "missing tools: " << missing.join(QLatin1Char(' ')).toStdString();
    }
    ASSERT_TRUE(session.start()) << session.error().toStdString();
}

void TrayE2E::TearDown()
{
    if (!HasFailure())
        return;
    for (const QString& log : {QStringLiteral("openbox.log"), QStringLiteral("trayer.log")}) {
        QFile f(QDir(session.folder()).filePath(log));
        if (f.open(QIODevice::ReadOnly))
            std::cerr << "--- " << log.toStdString() << "\n" << f.readAll().right(2000).toStdString();
    }
    for (std::size_t i = 0; i < started; ++i)
        std::cerr << "--- quelvane.log\n" << monitors.log(i).toStdString();
}

Child& TrayE2E::startMonitor(int periodMs, const QByteArray& schema, const QString& extraSettings)
{
    // lastDatabase() and the log loop in TearDown() index the monitors by this count, so tests
    // must start copies through this method.
    ++started;
    return monitors.start(periodMs, schema, extraSettings);
}

bool TrayE2E::inTray(qulonglong window) const
{
    return !session.windowInfo(window).viewable && session.wmState(window) != QStringLiteral("Iconic") &&
           !session.isManaged(window) && session.trayIcons().size() == 1;
}

QRect TrayE2E::startIntoTray(Child& monitor, qulonglong& window)
{
    EXPECT_TRUE(monitor.started());
    window = waitForMainWindow(monitor);
    EXPECT_NE(window, 0u) << "no main window with the caption from the settings";
    EXPECT_TRUE(test::waitFor([&] { return inTray(window); })) << "the start did not end in the tray";
    const QList<QRect> icons = session.trayIcons();
    return icons.isEmpty() ? QRect() : icons.first();
}

bool TrayE2E::restoreByClick(const QRect& icon, qulonglong window)
{
    if (!session.click(icon.center(), 1))
        return false;
    moveMouseAway();
    return test::waitFor([&] { return shown(window); });
}

bool TrayE2E::restoredWithRows(qulonglong& window)
{
    if (!session.startTrayHost()) {
        ADD_FAILURE() << session.error().toStdString();
        return false;
    }
    // The tray host has to be up before the monitor starts into it. Waiting for yellow before the
    // click ensures that the rows were found while the window was still hidden.
    const QRect icon = startIntoTray(startMonitor(300, ThreeTransfers), window);
    return test::waitFor([&] { return iconIs(IconColour::Yellow); }) && restoreByClick(icon, window);
}

QRect TrayE2E::gridAreaOf(qulonglong window) const
{
    const QRect client = session.windowInfo(window).geometry;
    return QRect(client.left(), client.top(), client.width(), client.height() - 37);
}

GridLook TrayE2E::waitForGrid(qulonglong window, int records)
{
    GridLook look;
    EXPECT_TRUE(test::waitFor([&] {
        // A grid caught half drawn fails the test and is read again. Three records need four text
        // lines with the header, and four vertical lines enclose at least three columns.
        look = readGrid(session.screenshot(), gridAreaOf(window));
        return look.textLines == records + 1 && look.columnLines.size() >= 4;
    })) << "text lines: "
        << look.textLines;
    return look;
}

QRect TrayE2E::titleIconOf(qulonglong window) const
{
    const QRect client = session.windowInfo(window).geometry;
    const int titleHeight = session.frameExtents(window).top();
    // The title bar lies just above the client area: with client.top() 100 and a title height of
    // 20, the area starts at y 80 and is 24 by 20.
    return QRect(client.left(), client.top() - titleHeight, titleHeight + 4, titleHeight);
}

} // namespace quelvane::e2e
