#include "data/DelimitedText.h"

#include <algorithm>
#include <QVarLengthArray>

namespace quelvane {

namespace {

// lowest: the lowest code that causes quoting, 1 or 0.
bool needsQuotes(QStringView cell, char16_t lowest)
{
    // Letters beyond ASCII are above 32, so they never cause quoting.
    return std::any_of(cell.cbegin(), cell.cend(), [lowest](QChar c) {
        const char16_t code = c.unicode();
        return (code >= lowest && code <= 32) || code == u'"' || code == u',';
    });
}

void appendDelimitedCells(QString& line, std::span<const QStringView> cells, char16_t lowestQuoted = 1)
{
    // A lone empty cell would otherwise give an empty line, which reads as no row at all.
    if (cells.size() == 1 && cells.front().isEmpty()) {
        line.append(QLatin1String("\"\""));
        return;
    }
    if (cells.empty())
        return;
    // Measured first, then written in place: this runs for every row a check writes.
    const qsizetype count = static_cast<qsizetype>(cells.size());
    QVarLengthArray<bool, 16> quote(count);
    qsizetype length = count - 1;
    for (qsizetype i = 0; i < count; ++i) {
        const QStringView cell = cells[static_cast<std::size_t>(i)];
        quote[i] = needsQuotes(cell, lowestQuoted);
        length += cell.size() + (quote[i] ? 2 + cell.count(QLatin1Char('"')) : 0);
    }
    const qsizetype at = line.size();
    line.resize(at + length);
    QChar* out = line.data() + at;
    for (qsizetype i = 0; i < count; ++i) {
        if (i > 0)
            *out++ = QLatin1Char(',');
        const QStringView cell = cells[static_cast<std::size_t>(i)];
        if (!quote[i]) {
            out = std::copy(cell.cbegin(), cell.cend(), out);
            continue;
        }
        *out++ = QLatin1Char('"');
        for (const QChar c : cell) {
            if (c == QLatin1Char('"'))
                *out++ = c;
            *out++ = c;
        }
        *out++ = QLatin1Char('"');
    }
}

} // namespace

QString delimitedText(const QStringList& cells)
{
    QVarLengthArray<QStringView, 16> views(cells.cbegin(), cells.cend());
    QString line;
    appendDelimitedCells(line, views);
    return line;
}

void appendDelimitedText(QString& out, std::span<const QStringView> cells)
{
    appendDelimitedCells(out, cells, 0);
}

} // namespace quelvane
