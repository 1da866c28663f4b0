#include "monitor/ResultGrid.h"

#include "platform/Error.h"

#include <gtest/gtest.h>
#include <new>
#include <optional>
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
// compacted once most of it is unused: against a plain table, no cell may lose or mix its text
// or its NULL.
TEST(ResultGrid, OverwritingAndResizingKeepEveryCellsText)
{
    ResultGrid grid;
    // A cell's text, or nothing for NULL.
    std::vector<std::vector<std::optional<QString>>> expected(
        2, std::vector<std::optional<QString>>(2, QString()));
    auto at = [&](int col, int row) -> std::optional<QString>& {
        return expected[static_cast<std::size_t>(row)][static_cast<std::size_t>(col)];
    };
    auto resize = [&](int cols, int rows) {
        grid.setColCount(cols);
        grid.setRowCount(rows);
        expected.resize(static_cast<std::size_t>(rows));
        for (auto& row : expected)
            row.resize(static_cast<std::size_t>(cols), QString());
    };
    auto set = [&](int col, int row, const QString& text) {
        grid.setCell(col, row, text);
        at(col, row) = text;
    };
    auto setNull = [&](int col, int row) {
        grid.setNullCell(col, row);
        at(col, row).reset();
    };
    auto check = [&](const char* when) {
        ASSERT_EQ(grid.rowCount(), static_cast<int>(expected.size())) << when;
        for (int r = 0; r < grid.rowCount(); ++r) {
            for (int c = 0; c < grid.colCount(); ++c) {
                ASSERT_EQ(grid.cell(c, r).toString(), at(c, r).value_or(QString()))
                    << when << " at " << c << "," << r;
                ASSERT_EQ(grid.isNull(c, r), !at(c, r)) << when << " at " << c << "," << r;
            }
        }
    };

    resize(3, 500);
    for (int round = 0; round < 6; ++round) {
        // Lengths go up and down between rounds, so both paths and the compaction are taken; every
        // seventh cell is NULL in turn.
        const int length = (round % 3) * 7 + 1;
        for (int r = 0; r < 500; ++r) {
            for (int c = 0; c < 3; ++c) {
                if ((r * 3 + c + round) % 7 == 0)
                    setNull(c, r);
                else
                    set(c, r, QString(length + (r + c) % 5, QChar(u'a' + (round + r + c) % 26)));
            }
        }
        check("after a round of writes");
    }
    // A cell's own view given back, and another cell's, which may have to be appended; in the
    // header row and among the records.
    for (const int row : {0, 1}) {
        set(0, row, grid.cell(0, row).toString());
        grid.setCell(1, row, grid.cell(2, 499));
        at(1, row) = at(2, 499).value_or(QString());
        set(2, row, QString());
    }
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
    // Handed over into a grid of the header alone, as the refresh cycle does: the records bring
    // their own row count.
    resize(2, 1);
    grid.assignRecords(QStringLiteral("ghi"), {1, 1, 3, 3}, {1, 3});
    expected.resize(3);
    expected[1] = {QStringLiteral("g"), std::nullopt};
    expected[2] = {QStringLiteral("hi"), std::nullopt};
    check("after handing over records to the header alone");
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

// Record cells are placed by 32-bit offsets: texts that would pass them fail with a message and
// leave the grid as it was, rather than wrap onto other cells. The texts are allocated at full
// size but only their first characters are ever touched, so the test takes a page or two of memory.
TEST(ResultGrid, TextsPastTheOffsetsFailAndLeaveTheGrid)
{
    const auto bigText = [](qsizetype length) {
        QString text(length, Qt::Uninitialized);
        text.data()[0] = u'a';
        return text;
    };
    const auto tooLarge = [](const quelvane::Error& error) {
        return error.message().startsWith(QStringLiteral("The result is too large to show"));
    };
    ResultGrid grid;
    grid.setCell(0, 1, QStringLiteral("kept"));
    try {
        grid.assignRecords(bigText(ResultGrid::MaxTextLength + 1), {1, ResultGrid::MaxTextLength + 1});
        ADD_FAILURE() << "records past the offsets were taken";
    } catch (const std::bad_alloc&) {
        GTEST_SKIP() << "no address space for " << ResultGrid::MaxTextLength + 1 << " characters";
    } catch (const quelvane::Error& error) {
        EXPECT_TRUE(tooLarge(error)) << error.message().toStdString();
    }
    EXPECT_EQ(grid.rowCount(), 2);
    EXPECT_EQ(grid.cell(0, 1), QStringLiteral("kept"));

    // Texts up to the offsets' end are taken; a longer text in a cell then does not fit.
    grid.assignRecords(bigText(ResultGrid::MaxTextLength), {1, ResultGrid::MaxTextLength});
    EXPECT_EQ(grid.cell(1, 1).size(), ResultGrid::MaxTextLength - 1);
    try {
        grid.setCell(0, 1, QStringLiteral("xyz"));
        ADD_FAILURE() << "a text past the offsets was written";
    } catch (const quelvane::Error& error) {
        EXPECT_TRUE(tooLarge(error)) << error.message().toStdString();
    }
    EXPECT_EQ(grid.cell(0, 1), QStringLiteral("a"));
    EXPECT_FALSE(grid.isNull(0, 1));
    // Written in its place, the long text leaves room that compacting makes usable.
    grid.setCell(1, 1, QStringLiteral("b"));
    grid.setCell(0, 1, QStringLiteral("xyz"));
    EXPECT_EQ(grid.rowCells(1), QStringList({QStringLiteral("xyz"), QStringLiteral("b")}));
}
