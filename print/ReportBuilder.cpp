#include "print/ReportBuilder.h"

#include <algorithm>

namespace quelvane {

namespace {

bool needsQuotes(const QString& cell)
{
    // Letters beyond ASCII are above 32, so they never cause quoting.
    return std::any_of(cell.cbegin(), cell.cend(), [](QChar c) {
        const char16_t code = c.unicode();
        return (code >= 1 && code <= 32) || code == u'"' || code == u',';
    });
}

QString quoted(const QString& cell)
{
    QString result;
    result.reserve(cell.size() + 2);
    result += QLatin1Char('"');
    for (const QChar c : cell) {
        if (c == QLatin1Char('"'))
            result += QLatin1Char('"');
        result += c;
    }
    result += QLatin1Char('"');
    return result;
}

} // namespace

QString delimitedText(const QStringList& cells)
{
    // A lone empty cell would otherwise give an empty line, which reads as no row at all.
    if (cells.size() == 1 && cells.front().isEmpty())
        return QStringLiteral("\"\"");
    QString line;
    for (qsizetype i = 0; i < cells.size(); ++i) {
        if (i > 0)
            line += QLatin1Char(',');
        line += needsQuotes(cells[i]) ? quoted(cells[i]) : cells[i];
    }
    return line;
}

QStringList reportLines(const QString& caption, const QDateTime& now, const RegionalFormats& formats,
                        const ResultGrid& grid)
{
    QStringList lines;
    lines.reserve(std::max(grid.rowCount() - 1, 0) + 2);
    lines.append(caption + QStringLiteral(" на ") + formats.formatDateTime(now));
    lines.append(QString());
    for (int row = 1; row < grid.rowCount(); ++row)
        lines.append(delimitedText(grid.rowCells(row)));
    return lines;
}

} // namespace quelvane
