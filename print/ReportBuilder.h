#pragma once

#include "monitor/ResultGrid.h"
#include "platform/RegionalFormats.h"

#include <QDateTime>
#include <QString>
#include <QStringList>

namespace quelvane {

// The report: "<caption> на <date time>", an empty line, then rows 1.. of the grid as delimited text.
QStringList reportLines(const QString& caption, const QDateTime& now, const RegionalFormats& formats,
                        const ResultGrid& grid);

} // namespace quelvane
