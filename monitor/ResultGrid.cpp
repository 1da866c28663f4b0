/*
 * Stores the records' texts in one buffer, m_text, while each entry of m_cells packs one cell's
 * offset and length. setCell() overwrites a place when the new text fits and appends otherwise,
 * which leaves unused stretches that compact() squeezes out. assignRecords() instead takes over a
 * finished buffer and turns its ends into places. What ties these together is m_liveLength, the
 * sum of the cells' lengths: it decides when to compact and sizes the compacted buffer, so a
 * change to a place has to be matched there.
 */
#include "monitor/ResultGrid.h"

#include "platform/Error.h"

#include <algorithm>
#include <string>

namespace quelvane {

namespace {

// Below this many unused characters compacting is not worth its copy.
constexpr qsizetype MinimumWaste = 4096;

} // namespace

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
    const std::size_t records = static_cast<std::size_t>(std::max(rows - 1, 0));
    const std::size_t count = static_cast<std::size_t>(cols) * records;
    // Rows 0 and 1 both mean no records, since row 0 lives in m_header. While the column count
    // stays, row-major indexes stay valid and dropping rows just cuts the tail.
    if (cols == m_cols) {
        for (std::size_t i = count; i < m_cells.size(); ++i)
            m_liveLength -= lengthOf(m_cells[i]);
        if (count == 0)
            m_cells = {}; // records about to be handed over whole need not wait for their room
        else
            m_cells.resize(count);
    } else {
        // Another column count shifts the row-major indexes, so places are moved one by one: going
        // from 3 to 2 columns, the second record's first cell moves from index 3 to 2. The texts
        // stay put in m_text.
        std::vector<qsizetype> cells(count);
        const std::size_t keepCols = static_cast<std::size_t>(std::min(cols, m_cols));
        const std::size_t keepRecords = std::min(records, static_cast<std::size_t>(std::max(m_rows - 1, 0)));
        m_liveLength = 0;
        for (std::size_t r = 0; r < keepRecords; ++r) {
            for (std::size_t c = 0; c < keepCols; ++c) {
                const qsizetype kept = m_cells[r * static_cast<std::size_t>(m_cols) + c];
                cells[r * static_cast<std::size_t>(cols) + c] = kept;
                m_liveLength += lengthOf(kept);
            }
        }
        m_cells = std::move(cells);
        m_header.resize(static_cast<std::size_t>(cols));
        m_widths.resize(static_cast<std::size_t>(cols), DefaultColumnWidth);
    }
    if (rows == 0)
        std::fill(m_header.begin(), m_header.end(), HeaderCell());
    m_cols = cols;
    m_rows = rows;
    // With no records left m_liveLength is 0, so this drops a text buffer of 4096 characters or
    // more.
    compactIfWasteful();
}

QStringView ResultGrid::cell(int col, int row) const
{
    if (row == 0)
        return m_header[static_cast<std::size_t>(col)].text;
    const qsizetype place = m_cells[index(col, row)];
    return QStringView(m_text).sliced(beginOf(place), lengthOf(place));
}

bool ResultGrid::isNull(int col, int row) const
{
    if (row == 0)
        return m_header[static_cast<std::size_t>(col)].null;
    return rawLength(m_cells[index(col, row)]) == NullLength;
}

void ResultGrid::setCell(int col, int row, QStringView text)
{
    if (row == 0) {
        m_header[static_cast<std::size_t>(col)] = {text.toString(), false};
        return;
    }
    qsizetype& place = m_cells[index(col, row)];
    // A NULL counts as length 0 here, so a non-empty text set over it is appended.
    const qsizetype length = lengthOf(place);
    if (text.isEmpty()) {
        m_liveLength -= length;
        place = packed(beginOf(place), 0);
        return;
    }
    if (text.size() <= length) {
        // A monitor's texts keep about their lengths from one refresh to the next, so most are
        // written over the old ones. The text may lie in this buffer itself.
        std::char_traits<char16_t>::move(reinterpret_cast<char16_t*>(m_text.data()) + beginOf(place),
                                         text.utf16(), static_cast<std::size_t>(text.size()));
        place = packed(beginOf(place), text.size());
        m_liveLength += text.size() - length;
        return;
    }
    if (m_text.size() + text.size() > MaxTextLength) {
        // Compacting moves the texts, so a text from this buffer is taken out of it first.
        const QString own = text.toString();
        // The reference in place stays valid, as compact() rewrites the entries of m_cells without
        // reallocating them.
        compact();
        if (m_text.size() + own.size() > MaxTextLength)
            failTooLong();
        place = packed(m_text.size(), own.size());
        m_text.append(own);
        m_liveLength += own.size() - length;
        return;
    }
    const qsizetype begin = m_text.size();
    m_text.append(text);
    // The place is set before compacting, because compact() copies just what the cells refer to.
    place = packed(begin, text.size());
    m_liveLength += text.size() - length;
    compactIfWasteful();
}

void ResultGrid::setNullCell(int col, int row)
{
    // Emptying the cell first takes its old length off m_liveLength, and in row 0 drops the old
    // name.
    setCell(col, row, {});
    if (row == 0)
        m_header[static_cast<std::size_t>(col)].null = true;
    else
        m_cells[index(col, row)] = packed(0, NullLength);
}

void ResultGrid::assignRecords(QString text, std::vector<qsizetype> ends,
                               const std::vector<std::size_t>& nulls)
{
    Q_ASSERT(m_cols > 0 ? ends.size() % static_cast<std::size_t>(m_cols) == 0 : ends.empty());
    if (text.size() > MaxTextLength)
        failTooLong();
    // Each end becomes its cell's place where it stands: the records need no second buffer.
    qsizetype begin = 0;
    // Ends 3, 3, 7 become the places (0, 3), (3, 0) and (3, 4).
    for (qsizetype& end : ends) {
        const qsizetype next = end;
        end = packed(begin, next - begin);
        begin = next;
    }
    Q_ASSERT(begin == text.size());
    for (const std::size_t null : nulls)
        ends[null] = packed(0, NullLength);
    m_text = std::move(text);
    m_cells = std::move(ends);
    m_liveLength = m_text.size();
    m_rows = m_cols > 0 ? static_cast<int>(m_cells.size() / static_cast<std::size_t>(m_cols)) + 1 : 1;
}

void ResultGrid::compactIfWasteful()
{
    const qsizetype waste = m_text.size() - m_liveLength;
    // With 10000 characters of which 4000 are used, the waste of 6000 passes both tests; with 6000
    // used, 4000 fails both.
    if (waste > m_liveLength && waste >= MinimumWaste)
        compact();
}

void ResultGrid::compact()
{
    if (m_liveLength == m_text.size())
        return;
    // The new buffer has exactly m_liveLength characters, so the copies below stay inside it just
    // as long as that count equals the sum of the cells' lengths.
    QString text(m_liveLength, Qt::Uninitialized);
    char16_t* out = reinterpret_cast<char16_t*>(text.data());
    const char16_t* in = reinterpret_cast<const char16_t*>(m_text.constData());
    qsizetype at = 0;
    for (qsizetype& place : m_cells) {
        if (rawLength(place) == NullLength)
            continue;
        const qsizetype length = lengthOf(place);
        std::char_traits<char16_t>::copy(out + at, in + beginOf(place), static_cast<std::size_t>(length));
        place = packed(at, length);
        at += length;
    }
    m_text = std::move(text);
}

void ResultGrid::failTooLong()
{
    throw Error(
        QStringLiteral("The result is too large to show: its texts would take more than %1 characters")
            .arg(MaxTextLength));
}

QStringList ResultGrid::rowCells(int row) const
{
    QStringList cells;
    cells.reserve(m_cols);
    for (int c = 0; c < m_cols; ++c)
        cells.append(cell(c, row).toString());
    return cells;
}

} // namespace quelvane
