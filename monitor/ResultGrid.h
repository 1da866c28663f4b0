#pragma once

#include <cstdint>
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
    // Characters the records' texts may take together: a cell is placed by 32-bit offsets.
    static constexpr qsizetype MaxTextLength = qsizetype{UINT32_MAX} - 1;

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
    bool isNull(int col, int row) const;
    // Rows 1.. replaced at once by texts laid out row-major, cell i ending at ends[i]; the grid
    // then has ends.size() / colCount() + 1 rows and row 0 keeps its texts. Both buffers are taken
    // without a copy: the cells' places are written over the ends. Throws Error, leaving the grid
    // as it was, for texts longer than MaxTextLength.
    // nulls: the cells among them holding NULL, ascending.
    void assignRecords(QString text, std::vector<qsizetype> ends, const std::vector<std::size_t>& nulls = {});
    // Throws Error, leaving the cell as it was, when the records' texts would pass MaxTextLength.
    void setCell(int col, int row, QStringView text);
    void setNullCell(int col, int row);
    QStringList rowCells(int row) const;

    int colWidth(int col) const { return m_widths[static_cast<std::size_t>(col)]; }
    void setColWidth(int col, int width) { m_widths[static_cast<std::size_t>(col)] = width; }

private:
    // Row 0: a few short texts, apart from the records so that these can be taken whole.
    struct HeaderCell
    {
        QString text;
        bool null = false;
    };

    // A record cell's place in m_text, packed into the 8 bytes an end took in the record set:
    // the offset in the high half, the length (or NullLength) in the low one.
    static constexpr std::uint32_t NullLength = UINT32_MAX;
    static qsizetype packed(qsizetype begin, qsizetype length)
    {
        return static_cast<qsizetype>(static_cast<std::uint64_t>(begin) << 32 |
                                      static_cast<std::uint64_t>(length));
    }
    static qsizetype beginOf(qsizetype cell)
    {
        return static_cast<qsizetype>(static_cast<std::uint64_t>(cell) >> 32);
    }
    static std::uint32_t rawLength(qsizetype cell) { return static_cast<std::uint32_t>(cell); }
    static qsizetype lengthOf(qsizetype cell)
    {
        const std::uint32_t length = rawLength(cell);
        return length == NullLength ? 0 : length;
    }

    // Of a record cell in m_cells: row >= 1.
    std::size_t index(int col, int row) const
    {
        return static_cast<std::size_t>(row - 1) * static_cast<std::size_t>(m_cols) +
               static_cast<std::size_t>(col);
    }
    void resize(int cols, int rows);
    void compactIfWasteful();
    void compact();
    [[noreturn]] static void failTooLong();

    int m_cols = 0;
    int m_rows = 0;
    std::vector<HeaderCell> m_header; // m_cols of them; empty texts while there are no rows
    // All records' texts in one buffer rather than a string per cell: a large result is refreshed
    // without allocating per cell. A text that no longer fits its place is appended, leaving the
    // old place unused until the buffer is compacted.
    QString m_text;
    std::vector<qsizetype> m_cells; // packed places of rows 1.., row-major, (m_rows - 1) * m_cols
    qsizetype m_liveLength = 0;     // characters of m_text that cells use
    std::vector<int> m_widths;
};

} // namespace quelvane
