#pragma once

#include "monitor/RefreshOutcome.h"
#include "monitor/ResultGrid.h"

#include <cstddef>
#include <QString>

namespace quelvane {

class AdoQuery;

// One refresh: reload the statement, run it, write field names and records into the grid with
// fitted column widths, and report the outcome at its three fixed points. Failures inside the two
// guarded blocks become reports; closing the query before and after is left to throw.
class RefreshCycle
{
public:
    // The most a result may take: the grid places the texts of one by 32-bit offsets.
    static constexpr std::size_t MaxHeldBytes = std::size_t{8191} * 1024 * 1024;

    // A result that would take more than heldBytesLimit bytes (see FetchPlan), or MaxHeldBytes if
    // that is less, fails the cycle with a message, rather than taking the machine's memory.
    RefreshCycle(AdoQuery& query, ResultGrid& grid, std::size_t heldBytesLimit = defaultHeldBytesLimit());

    void run(const QString& sqlFileName, const RefreshOutcomeSink& report);

    // A quarter of the machine's physical memory.
    static std::size_t defaultHeldBytesLimit();

    // Width of a column for a text of that many characters.
    static int widthForLength(qsizetype characters) { return static_cast<int>(8 * characters + 10); }

private:
    void fillGrid(const RefreshOutcomeSink& report);

    AdoQuery& m_query;
    ResultGrid& m_grid;
};

} // namespace quelvane
