#include "monitor/ResultGrid.h"

#include <gtest/gtest.h>
#include <vector>

using quelvane::ResultGrid;

TEST(ResultGrid, StartsAsTheFormDescribesIt)
{
    ResultGrid grid;
    EXPECT_EQ(grid.colCount(), 2);
    EXPECT_EQ(grid.rowCount(), 2);
    EXPECT_EQ(grid.colWidth(0), 64);
    EXPECT_EQ(grid.colWidth(1), 79);
    EXPECT_EQ(grid.rowCells(1), QStringList({QString(), QString()}));
}

TEST(ResultGrid, ResizingKeepsCellsInsideAndEmptiesNewOnes)
{
    ResultGrid grid;
    grid.setCell(0, 0, QStringLiteral("a"));
    grid.setCell(1, 1, QStringLiteral("d"));
    grid.setColCount(3);
    grid.setRowCount(3);
    EXPECT_EQ(grid.cell(0, 0), QStringLiteral("a"));
    EXPECT_EQ(grid.cell(1, 1), QStringLiteral("d"));
    EXPECT_TRUE(grid.cell(2, 2).isEmpty());
    EXPECT_EQ(grid.colWidth(2), ResultGrid::DefaultColumnWidth);
    grid.setColCount(1);
    EXPECT_EQ(grid.rowCells(0), QStringList({QStringLiteral("a")}));
}

// Texts shorter than the old ones are written in place, longer ones appended, and the buffer is
// compacted once most of it is unused: against a plain table, no cell may lose or mix its text.
TEST(ResultGrid, OverwritingAndResizingKeepEveryCellsText)
{
    ResultGrid grid;
    std::vector<std::vector<QString>> expected(2, std::vector<QString>(2));
    auto resize = [&](int cols, int rows) {
        grid.setColCount(cols);
        grid.setRowCount(rows);
        expected.resize(static_cast<std::size_t>(rows));
        for (auto& row : expected)
            row.resize(static_cast<std::size_t>(cols));
    };
    auto set = [&](int col, int row, const QString& text) {
        grid.setCell(col, row, text);
        expected[static_cast<std::size_t>(row)][static_cast<std::size_t>(col)] = text;
    };
    auto check = [&](const char* when) {
        for (int r = 0; r < grid.rowCount(); ++r)
            for (int c = 0; c < grid.colCount(); ++c)
                ASSERT_EQ(grid.cell(c, r).toString(),
                          expected[static_cast<std::size_t>(r)][static_cast<std::size_t>(c)])
                    << when << " at " << c << "," << r;
    };

    resize(3, 500);
    for (int round = 0; round < 6; ++round) {
        // Lengths go up and down between rounds, so both paths and the compaction are taken.
        const int length = (round % 3) * 7 + 1;
        for (int r = 0; r < 500; ++r)
            for (int c = 0; c < 3; ++c)
                set(c, r, QString(length + (r + c) % 5, QChar(u'a' + (round + r + c) % 26)));
        check("after a round of writes");
    }
    // A cell's own view given back, and another cell's, which may have to be appended.
    set(0, 0, grid.cell(0, 0).toString());
    grid.setCell(1, 0, grid.cell(2, 499));
    expected[0][1] = expected[499][2];
    set(2, 0, QString());
    check("after writing texts of the grid itself");

    resize(2, 3);
    check("after shrinking");
    // Rows 1.. handed over whole: row 0 keeps its texts, and later writes still land right.
    grid.assignRecords(QStringLiteral("abcdef"), {1, 3, 3, 6});
    expected[1] = {QStringLiteral("a"), QStringLiteral("bc")};
    expected[2] = {QString(), QStringLiteral("def")};
    check("after handing over the records");
    set(1, 1, QStringLiteral("a longer text than before"));
    set(0, 2, QStringLiteral("x"));
    check("after writing over handed-over texts");
    resize(2, 200);
    check("after growing the rows");
    resize(4, 300);
    check("after growing");
    resize(0, 0);
    resize(2, 2);
    check("after emptying");
}

// A NULL shows as an empty cell, but readers that can tell it from an empty text find it still
// where it was after the grid grows or shrinks, and gone once the cell is written.
TEST(ResultGrid, NullCellsFollowTheirCells)
{
    ResultGrid grid;
    grid.setColCount(2);
    grid.setRowCount(3);
    // Cells 0..3 of the records: "a", NULL, "", "b".
    grid.assignRecords(QStringLiteral("ab"), {1, 1, 1, 2}, {1});
    EXPECT_FALSE(grid.isNull(0, 1));
    EXPECT_TRUE(grid.isNull(1, 1));
    EXPECT_EQ(grid.cell(1, 1), QString());
    EXPECT_FALSE(grid.isNull(0, 2)) << "an empty text is not NULL";

    grid.setColCount(3);
    EXPECT_TRUE(grid.isNull(1, 1));
    EXPECT_FALSE(grid.isNull(2, 1));
    grid.setRowCount(2);
    EXPECT_TRUE(grid.isNull(1, 1));

    grid.setCell(1, 1, QStringLiteral("x"));
    EXPECT_FALSE(grid.isNull(1, 1));
    grid.setNullCell(0, 1);
    EXPECT_TRUE(grid.isNull(0, 1));
    EXPECT_EQ(grid.cell(0, 1), QString());
    grid.assignRecords(QStringLiteral("cd"), {0, 1, 2});
    EXPECT_FALSE(grid.isNull(0, 1)) << "records handed over anew carry their own NULLs only";
}
