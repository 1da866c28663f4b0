/*
 * Wires a query, grid, model and table view together once, then each run refills the grid through
 * the cycle, copies its column widths to the view and returns the record count or throws the
 * collected failures.
 */
#include "ProgramCycle.h"

#include <QHeaderView>
#include <stdexcept>

namespace quelvane::bench {

ProgramCycle::ProgramCycle(const QString& dataLinkFile, QString sqlFile, std::size_t heldBytesLimit)
    : m_query(RegionalFormats::fromProcessLocale()), m_cycle(m_query, m_grid, heldBytesLimit),
      m_sqlFile(std::move(sqlFile))
{
    m_query.setConnectionString(QStringLiteral("FILE NAME=") + dataLinkFile);
    m_view.setModel(&m_model);
    m_view.verticalHeader()->hide();
    m_view.verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    m_view.verticalHeader()->setDefaultSectionSize(m_view.fontMetrics().height() + 6);
    m_view.horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
    m_view.setWordWrap(false);
    m_view.setSelectionMode(QAbstractItemView::ContiguousSelection);
    m_view.setEditTriggers(QAbstractItemView::NoEditTriggers);
}

int ProgramCycle::run()
{
    QString failure;
    int records = 0;
    {
        // The inner block ends the reset's lifetime before the column widths are set below.
        const ResultGridModel::Reset reset(m_model);
        // The appended space keeps the failure text non-empty even for an outcome with an empty
        // message, so the check below still throws.
        m_cycle.run(m_sqlFile, [&](const RefreshOutcome& outcome) {
            if (outcome.kind == RefreshOutcome::ResultOpened)
                records = outcome.recordCount;
            else
                failure += outcome.message + QLatin1Char(' ');
        });
    }
    for (int c = 0; c < m_grid.colCount(); ++c)
        m_view.setColumnWidth(c, m_grid.colWidth(c));
    if (!failure.isEmpty())
        throw std::runtime_error(failure.toStdString());
    return records;
}

} // namespace quelvane::bench
