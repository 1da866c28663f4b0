#include "monitor/ResultGrid.h"

#include <gtest/gtest.h>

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
