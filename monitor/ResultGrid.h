#pragma once

#include <QString>
#include <QStringList>
#include <QStringView>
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

    // Valid until the grid next changes.
    QStringView cell(int col, int row) const;
    // A NULL shows as an empty cell; readers that can tell the two apart ask here.
    bool isNull(int col, int row) const { return m_nulls[index(col, row)]; }
    // Rows 1.. at once from texts laid out row-major, cell i ending at ends[i], taken without a
    // copy; row 0 keeps its texts. The grid must already have colCount() columns and ends.size() /
    // colCount() + 1 rows.
    // nulls: the cells among them holding NULL, ascending.
    void assignRecords(QString text, const std::vector<qsizetype>& ends,
                       const std::vector<std::size_t>& nulls = {});
    void setCell(int col, int row, QStringView text);
    void setNullCell(int col, int row);
    QStringList rowCells(int row) const;

    int colWidth(int col) const { return m_widths[static_cast<std::size_t>(col)]; }
    void setColWidth(int col, int width) { m_widths[static_cast<std::size_t>(col)] = width; }

private:
    // Where a cell's text lies in m_text.
    struct Span
    {
        qsizetype begin = 0;
        qsizetype length = 0;
    };

    std::size_t index(int col, int row) const { return static_cast<std::size_t>(row) * m_cols + col; }
    void resize(int cols, int rows);
    void compactIfWasteful();

    int m_cols = 0;
    int m_rows = 0;
    // All cells' texts in one buffer rather than a string per cell: a large result is refreshed
    // without allocating per cell. A text that no longer fits its place is appended, leaving the
    // old place unused until the buffer is compacted.
    QString m_text;
    std::vector<Span> m_cells;  // row-major, m_rows * m_cols
    std::vector<bool> m_nulls;  // beside m_cells
    qsizetype m_liveLength = 0; // characters of m_text that cells use
    std::vector<int> m_widths;
};

} // namespace quelvane
