#pragma once

#include "monitor/RefreshOutcome.h"
#include "monitor/ResultGrid.h"

#include <QString>

namespace quelvane {

class AdoQuery;

// One refresh: reload the statement, run it, write field names and records into the grid with
// fitted column widths, and report the outcome at its three fixed points. Failures inside the two
// guarded blocks become reports; closing the query before and after is left to throw.
class RefreshCycle
{
public:
    RefreshCycle(AdoQuery& query, ResultGrid& grid) : m_query(query), m_grid(grid) {}

    void run(const QString& sqlFileName, const RefreshOutcomeSink& report);

    // Width of a column for a text of that many characters.
    static int widthForLength(qsizetype characters) { return static_cast<int>(8 * characters + 10); }

private:
    void fillGrid(const RefreshOutcomeSink& report);

    AdoQuery& m_query;
    ResultGrid& m_grid;
};

} // namespace quelvane
