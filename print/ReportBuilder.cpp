#include "print/ReportBuilder.h"

#include "data/DelimitedText.h"

#include <algorithm>

namespace quelvane {

QStringList reportLines(const QString& caption, const QDateTime& now, const RegionalFormats& formats,
                        const ResultGrid& grid)
{
    QStringList lines;
    lines.reserve(std::max(grid.rowCount() - 1, 0) + 2);
    // The title tells the time to the second, so "exactly midnight" is 00:00:00 whatever the
    // milliseconds of the clock.
    const QDateTime second = now.addMSecs(-now.time().msec());
    lines.append(caption + QStringLiteral(" на ") + formats.formatDateTime(second));
    lines.append(QString());
    for (int row = 1; row < grid.rowCount(); ++row)
        lines.append(delimitedText(grid.rowCells(row)));
    return lines;
}

} // namespace quelvane
