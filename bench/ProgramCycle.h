#pragma once

#include "data/AdoQuery.h"
#include "monitor/RefreshCycle.h"
#include "monitor/ResultGrid.h"
#include "monitor/ResultGridModel.h"

#include <chrono>
#include <QString>
#include <QTableView>

namespace quelvane::bench {

// One refresh as the main window runs it: the cycle into the grid, the model told of the new
// contents and the view given the fitted column widths, over a table view set up as the window's.
class ProgramCycle
{
public:
    ProgramCycle(const QString& dataLinkFile, QString sqlFile,
                 std::size_t heldBytesLimit = RefreshCycle::defaultHeldBytesLimit());

    // Returns the record count; throws std::runtime_error when the cycle reports a failure.
    int run();

    const ResultGrid& grid() const { return m_grid; }
    void setCommandTimeout(std::chrono::seconds timeout) { m_query.setCommandTimeout(timeout); }

private:
    AdoQuery m_query;
    ResultGrid m_grid;
    ResultGridModel m_model{m_grid};
    RefreshCycle m_cycle;
    QTableView m_view;
    QString m_sqlFile;
};

} // namespace quelvane::bench
