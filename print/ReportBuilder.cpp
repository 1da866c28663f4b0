#include "print/ReportBuilder.h"

#include <algorithm>
#include <QVarLengthArray>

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

} // namespace

QString delimitedText(const QStringList& cells)
{
    // A lone empty cell would otherwise give an empty line, which reads as no row at all.
    if (cells.size() == 1 && cells.front().isEmpty())
        return QStringLiteral("\"\"");
    if (cells.isEmpty())
        return {};
    // Measured first, then written in place: this runs for every row a check writes.
    QVarLengthArray<bool, 16> quote(cells.size());
    qsizetype length = cells.size() - 1;
    for (qsizetype i = 0; i < cells.size(); ++i) {
        quote[i] = needsQuotes(cells[i]);
        length += cells[i].size() + (quote[i] ? 2 + cells[i].count(QLatin1Char('"')) : 0);
    }
    QString line(length, Qt::Uninitialized);
    QChar* out = line.data();
    for (qsizetype i = 0; i < cells.size(); ++i) {
        if (i > 0)
            *out++ = QLatin1Char(',');
        const QString& cell = cells[i];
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
