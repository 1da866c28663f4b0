#pragma once

#include <QString>
#include <QStringList>
#include <vector>

namespace quelvane {

// The grid's contents: row 0 holds the field names, rows 1..N the records; one column per field,
// each with a width in pixels. Plain data: the view reads it through ResultGridModel.
class ResultGrid
{
public:
    static constexpr int DefaultColumnWidth = 64;

    // As the form describes it before the first cycle: 2 columns of widths 64 and 79, 2 rows.
    ResultGrid();

    int colCount() const { return m_cols; }
    int rowCount() const { return m_rows; }
    // Growing keeps the cells that stay inside the grid; new cells are empty, new columns 64 wide.
    void setColCount(int cols);
    void setRowCount(int rows);

    const QString& cell(int col, int row) const;
    void setCell(int col, int row, QString text);
    QStringList rowCells(int row) const;

    int colWidth(int col) const { return m_widths[static_cast<std::size_t>(col)]; }
    void setColWidth(int col, int width) { m_widths[static_cast<std::size_t>(col)] = width; }

private:
    void resize(int cols, int rows);

    int m_cols = 0;
    int m_rows = 0;
    std::vector<QString> m_cells; // row-major, m_rows * m_cols
    std::vector<int> m_widths;
};

} // namespace quelvane
