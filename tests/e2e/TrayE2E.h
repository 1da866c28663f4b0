#pragma once

// What the tray tests share: a fixture with one private X desktop and copies of the program on it,
// and what they read back from the window system and from screenshots.
#include "MonitorRun.h"
#include "support/X11Session.h"

#include <cstddef>
#include <gtest/gtest.h>
#include <QImage>
#include <QList>
#include <QPoint>
#include <QRect>

namespace quelvane::e2e {

inline const QByteArray ThreeTransfers = NoTransfers +
                                         "INSERT INTO transfers VALUES (1, 'Иванов И.И.', '1500.00'),"
                                         "(2, 'ООО \"Ромашка\"   ', '250.50'),"
                                         "(3, 'Сидорова А.', '99999.99');";

// Whether the program, once the last events of its start (focus, docking) have come in a short
// quiet spell, sleeps on without waking for a while.
bool staysAsleep(qint64 pid);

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

GridLook readGrid(const QImage& screen, const QRect& area);

// Whether the cell around `middle` is drawn in the selection's colour: most pixels of a band
// through its middle are coloured, not grey, black or white.
bool looksSelected(const QImage& screen, QPoint middle, int halfWidth);

// A private desktop (Xvfb, openbox; trayer once a test starts it) for each test, and the copies of
// the program the test starts on it. A failed test shows the logs of the desktop and the copies.
class TrayE2E : public ::testing::Test
{
protected:
    void SetUp() override;
    void TearDown() override;

    // Starts a copy of the program in its own folder, the folder being its current one too.
    Child& startMonitor(int periodMs, const QByteArray& schema = NoTransfers,
                        const QString& extraSettings = QString());
    // The database of the copy started last.
    const QString& lastDatabase() { return monitors.folder(started - 1).database; }

    qulonglong waitForMainWindow(const Child& monitor) const { return monitors.mainWindow(monitor); }

    // In the tray: the window is withdrawn (not minimized, not shown, not among the desktop's
    // windows, so no taskbar entry) and exactly one icon is docked.
    bool inTray(qulonglong window) const;
    bool iconIs(IconColour colour) const { return monitors.iconIs(colour); }
    bool shown(qulonglong window) const { return monitors.shown(window); }

    // Starts a monitor and waits until it has gone into the tray; the icon's geometry.
    QRect startIntoTray(Child& monitor, qulonglong& window);

    void moveMouseAway() const { monitors.moveMouseAway(); }

    // A left click on the tray icon, and the window back on the screen.
    bool restoreByClick(const QRect& icon, qulonglong window);

    // A monitor on three rows with a 300 ms period, brought back from the tray once its period
    // has found them (the tray turned yellow).
    bool restoredWithRows(qulonglong& window);

    // The grid's part of the window: all of it above the 37 pixel panel.
    QRect gridAreaOf(qulonglong window) const;

    // The grid once it shows the header and `records` rows with their column lines.
    GridLook waitForGrid(qulonglong window, int records);

    // Where the window manager draws the window icon: at the left of the title bar.
    QRect titleIconOf(qulonglong window) const;

    X11Session session;
    MonitorRun monitors{session}; // stopped before the session goes

private:
    std::size_t started = 0;
};

} // namespace quelvane::e2e
