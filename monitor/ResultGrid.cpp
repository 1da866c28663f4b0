#include "monitor/ResultGrid.h"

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
    const std::size_t count = static_cast<std::size_t>(cols) * static_cast<std::size_t>(rows);
    if (cols == m_cols) {
        for (std::size_t i = count; i < m_cells.size(); ++i)
            m_liveLength -= m_cells[i].length;
        m_cells.resize(count);
        m_nulls.resize(count);
    } else {
        std::vector<Span> cells(count);
        std::vector<bool> nulls(count);
        const int keepCols = std::min(cols, m_cols);
        const int keepRows = std::min(rows, m_rows);
        m_liveLength = 0;
        for (int r = 0; r < keepRows; ++r) {
            for (int c = 0; c < keepCols; ++c) {
                const Span& kept = m_cells[index(c, r)];
                cells[static_cast<std::size_t>(r) * cols + c] = kept;
                nulls[static_cast<std::size_t>(r) * cols + c] = m_nulls[index(c, r)];
                m_liveLength += kept.length;
            }
        }
        m_cells = std::move(cells);
        m_nulls = std::move(nulls);
        m_widths.resize(static_cast<std::size_t>(cols), DefaultColumnWidth);
    }
    m_cols = cols;
    m_rows = rows;
    compactIfWasteful();
}

QStringView ResultGrid::cell(int col, int row) const
{
    const Span& span = m_cells[index(col, row)];
    return QStringView(m_text).sliced(span.begin, span.length);
}

void ResultGrid::setCell(int col, int row, QStringView text)
{
    m_nulls[index(col, row)] = false;
    Span& span = m_cells[index(col, row)];
    m_liveLength += text.size() - span.length;
    if (text.isEmpty()) {
        span.length = 0;
        return;
    }
    if (text.size() <= span.length) {
        // A monitor's texts keep about their lengths from one refresh to the next, so most are
        // written over the old ones. The text may lie in this buffer itself.
        std::char_traits<char16_t>::move(reinterpret_cast<char16_t*>(m_text.data()) + span.begin,
                                         text.utf16(), static_cast<std::size_t>(text.size()));
        span.length = text.size();
        return;
    }
    const qsizetype begin = m_text.size();
    m_text.append(text);
    span = {begin, text.size()};
    compactIfWasteful();
}

void ResultGrid::setNullCell(int col, int row)
{
    setCell(col, row, {});
    m_nulls[index(col, row)] = true;
}

void ResultGrid::assignRecords(QString text, const std::vector<qsizetype>& ends,
                               const std::vector<std::size_t>& nulls)
{
    Q_ASSERT(static_cast<std::size_t>(m_cols) + ends.size() == m_cells.size());
    // Row 0 moves behind the records' texts.
    const qsizetype recordsLength = text.size();
    for (int c = 0; c < m_cols; ++c) {
        Span& header = m_cells[static_cast<std::size_t>(c)];
        const qsizetype begin = text.size();
        text.append(QStringView(m_text).sliced(header.begin, header.length));
        header.begin = begin;
    }
    m_text = std::move(text);
    qsizetype begin = 0;
    Span* span = m_cells.data() + m_cols;
    for (const qsizetype end : ends) {
        *span++ = {begin, end - begin};
        begin = end;
    }
    Q_ASSERT(begin == recordsLength);
    m_liveLength = m_text.size();
    std::fill(m_nulls.begin() + m_cols, m_nulls.end(), false);
    for (const std::size_t null : nulls)
        m_nulls[static_cast<std::size_t>(m_cols) + null] = true;
}

void ResultGrid::compactIfWasteful()
{
    const qsizetype waste = m_text.size() - m_liveLength;
    if (waste <= m_liveLength || waste < MinimumWaste)
        return;
    QString text(m_liveLength, Qt::Uninitialized);
    char16_t* out = reinterpret_cast<char16_t*>(text.data());
    const char16_t* in = reinterpret_cast<const char16_t*>(m_text.constData());
    qsizetype at = 0;
    for (Span& span : m_cells) {
        std::char_traits<char16_t>::copy(out + at, in + span.begin, static_cast<std::size_t>(span.length));
        span.begin = at;
        at += span.length;
    }
    m_text = std::move(text);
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
