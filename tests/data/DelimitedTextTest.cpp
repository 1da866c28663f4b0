#include "data/DelimitedText.h"

#include <gtest/gtest.h>
#include <vector>

using namespace quelvane;

TEST(DelimitedText, CellsAreQuotedOnlyForBlanksControlsQuotesAndCommas)
{
    const struct
    {
        QStringList cells;
        const char* line; // UTF-8
    } cases[] = {
        {{QStringLiteral("abc123"), QStringLiteral("Ёжик№5")}, "abc123,Ёжик№5"},
        {{QStringLiteral("a b")}, "\"a b\""},
        {{QStringLiteral(" ")}, "\" \""},
        {{QStringLiteral("1,5")}, "\"1,5\""},
        {{QStringLiteral("say \"hi\"")}, "\"say \"\"hi\"\"\""},
        {{QStringLiteral("\"")}, "\"\"\"\""},
        {{QStringLiteral("a\tb"), QStringLiteral("c\nd")}, "\"a\tb\",\"c\nd\""},
        {{QString(QChar(1)), QString(QChar(31))}, "\"\x01\",\"\x1f\""},
        // Only codes 1 to 32 count: DEL and the no-break space are written as they are.
        {{QStringLiteral("a\x7f"), QString(QChar(0xA0))}, "a\x7f,\xc2\xa0"},
        {{QStringLiteral("'single'"), QStringLiteral(";")}, "'single',;"},
        // A lone empty cell is two double quotes; empty cells among others are nothing.
        {{QString()}, "\"\""},
        {{QString(), QString()}, ","},
        {{QString(), QStringLiteral("x"), QString()}, ",x,"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.cells.join(QLatin1Char('|')).toStdString());
        const QString line = QString::fromUtf8(c.line);
        EXPECT_EQ(delimitedText(c.cells), line);
        // Cells read in place give the same line, written after what the text held.
        const std::vector<QStringView> views(c.cells.cbegin(), c.cells.cend());
        QString out = QStringLiteral("before\n");
        appendDelimitedText(out, views);
        EXPECT_EQ(out, QStringLiteral("before\n") + line);
    }
}

// A NUL is quoted in cells read in place (the check's output), left bare in the report's lines.
TEST(DelimitedText, NulIsQuotedOnlyInPlace)
{
    const QString cell = QStringLiteral("a") + QChar(0) + QStringLiteral("b");
    EXPECT_EQ(delimitedText({cell}), cell);
    const QStringView view = cell;
    QString out;
    appendDelimitedText(out, std::span(&view, 1));
    EXPECT_EQ(out, QLatin1Char('"') + cell + QLatin1Char('"'));
}
