/*
 * Checks the text lines that reportLines makes from a caption, a moment, a set of formats and a
 * grid. Each row of one table gives the input and the full expected list, so an extra, missing or
 * reordered line fails as well as a wrong one. The table covers the title's date and time, the
 * empty line after it, and the quoting and order of the data rows.
 */
#include "print/ReportBuilder.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>
#include <vector>

using namespace quelvane;

namespace {

// A grid as the refresh cycle leaves it: row 0 the field names, then the records.
ResultGrid gridOf(const std::vector<QStringList>& rows)
{
    // The column count comes from the first row alone, so the other rows must hold at least as
    // many strings; a shorter one would be read past its end. setCell takes the column before the
    // row.
    ResultGrid grid;
    grid.setRowCount(static_cast<int>(rows.size()));
    grid.setColCount(rows.empty() ? 0 : static_cast<int>(rows.front().size()));
    for (int r = 0; r < grid.rowCount(); ++r)
        for (int c = 0; c < grid.colCount(); ++c)
            grid.setCell(c, r, rows[static_cast<std::size_t>(r)][c]);
    return grid;
}

// Day 31 cannot be mistaken for a month, and the one-digit minute and second show that the title
// pads with zeros: 14:05:09.
const QDateTime Afternoon(QDate(2026, 12, 31), QTime(14, 5, 9));

} // namespace

TEST(ReportText, TitleEmptyLineThenDataRows)
{
    const struct
    {
        const char* what;
        QString caption;
        QDateTime now;
        std::vector<QStringList> rows; // empty: the grid as it is before the first cycle
        // In the row 7, перевод 12, 250,00 and an empty cell, the space and the comma each bring
        // quotes, while the empty cell leaves just the trailing comma.
        QStringList expected;
    } cases[] = {
        {"before the first cycle: two empty columns give one comma",
         QStringLiteral("Переводы"),
         Afternoon,
         {},
         {QStringLiteral("Переводы на 31.12.2026 14:05:09"), QString(), QStringLiteral(",")}},
        {"a result without rows",
         QStringLiteral("Касса"),
         Afternoon,
         {{QStringLiteral("id"), QStringLiteral("payee")}},
         {QStringLiteral("Касса на 31.12.2026 14:05:09"), QString()}},
        {"the example row, the header left out, rows in order",
         QStringLiteral("K"),
         Afternoon,
         {{QStringLiteral("id"), QStringLiteral("what"), QStringLiteral("sum"), QStringLiteral("note")},
          {QStringLiteral("7"), QStringLiteral("перевод 12"), QStringLiteral("250,00"), QString()},
          {QStringLiteral("8"), QStringLiteral("Иванов"), QStringLiteral("10"), QStringLiteral("x")}},
         {QStringLiteral("K на 31.12.2026 14:05:09"), QString(),
          QStringLiteral("7,\"перевод 12\",\"250,00\","), QStringLiteral("8,Иванов,10,x")}},
        {"an empty caption",
         QString(),
         Afternoon,
         {{QStringLiteral("a")}, {QStringLiteral("1")}},
         {QStringLiteral(" на 31.12.2026 14:05:09"), QString(), QStringLiteral("1")}},
        {"at exactly midnight the date stands alone",
         QStringLiteral("K"),
         QDateTime(QDate(2027, 1, 1), QTime(0, 0, 0)),
         {{QStringLiteral("a")}},
         {QStringLiteral("K на 01.01.2027"), QString()}},
        {"the title tells seconds: within the first second after midnight the date stands alone",
         QStringLiteral("K"),
         QDateTime(QDate(2027, 1, 1), QTime(0, 0, 0, 600)),
         {{QStringLiteral("a")}},
         {QStringLiteral("K на 01.01.2027"), QString()}},
        {"a second after midnight the time is there",
         QStringLiteral("K"),
         QDateTime(QDate(2027, 1, 1), QTime(0, 0, 1)),
         {{QStringLiteral("a")}},
         {QStringLiteral("K на 01.01.2027 00:00:01"), QString()}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // An empty table must stand for a default grid, whose two columns give the expected comma;
        // gridOf would set the column count to 0 instead.
        const ResultGrid grid = c.rows.empty() ? ResultGrid() : gridOf(c.rows);
        EXPECT_EQ(reportLines(c.caption, c.now, test::dottedFormats(), grid), c.expected);
    }
}
