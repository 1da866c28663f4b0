#include "monitor/ResultGrid.h"

#include <algorithm>

namespace quelvane {

ResultGrid::ResultGrid()
{
    resize(2, 2);
    m_widths = {64, 79};
}

void ResultGrid::setColCount(int cols)
{
    resize(std::max(cols, 0), m_rows);
}

void ResultGrid::setRowCount(int rows)
{
    resize(m_cols, std::max(rows, 0));
}

void ResultGrid::resize(int cols, int rows)
{
    if (cols == m_cols && rows == m_rows)
        return;
    if (cols == m_cols) {
        m_cells.resize(static_cast<std::size_t>(cols) * static_cast<std::size_t>(rows));
    } else {
        std::vector<QString> cells(static_cast<std::size_t>(cols) * static_cast<std::size_t>(rows));
        const int keepCols = std::min(cols, m_cols);
        const int keepRows = std::min(rows, m_rows);
        for (int r = 0; r < keepRows; ++r)
            for (int c = 0; c < keepCols; ++c)
                cells[static_cast<std::size_t>(r) * cols + c] =
                    std::move(m_cells[static_cast<std::size_t>(r) * m_cols + c]);
        m_cells = std::move(cells);
        m_widths.resize(static_cast<std::size_t>(cols), DefaultColumnWidth);
    }
    m_cols = cols;
    m_rows = rows;
}

const QString& ResultGrid::cell(int col, int row) const
{
    return m_cells[static_cast<std::size_t>(row) * m_cols + col];
}

void ResultGrid::setCell(int col, int row, QString text)
{
    m_cells[static_cast<std::size_t>(row) * m_cols + col] = std::move(text);
}

QStringList ResultGrid::rowCells(int row) const
{
    QStringList cells;
    cells.reserve(m_cols);
    for (int c = 0; c < m_cols; ++c)
        cells.append(cell(c, row));
    return cells;
}

} // namespace quelvane
