#include "monitor/RefreshCycle.h"

#include "data/AdoQuery.h"
#include "data/StatementFile.h"
#include "platform/Error.h"
#include "platform/SystemCalls.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <optional>
#include <vector>

namespace quelvane {

namespace {

// Length of the text without its leading and trailing characters of code 32 or less.
qsizetype trimmedLength(QStringView text)
{
    const QChar* begin = text.data();
    const QChar* end = begin + text.size();
    while (begin < end && begin->unicode() <= 32)
        ++begin;
    while (end > begin && (end - 1)->unicode() <= 32)
        --end;
    return end - begin;
}

} // namespace

// A held result's characters take 2 bytes each, so one within this limit fits the grid's offsets.
static_assert(RefreshCycle::MaxHeldBytes / 2 <= static_cast<std::size_t>(ResultGrid::MaxTextLength));

RefreshCycle::RefreshCycle(AdoQuery& query, ResultGrid& grid, std::size_t heldBytesLimit)
    : m_query(query), m_grid(grid)
{
    m_query.setHeldResultLimit(std::min(heldBytesLimit, MaxHeldBytes));
}

std::size_t RefreshCycle::defaultHeldBytesLimit()
{
    const std::optional<std::uint64_t> memory = physicalMemoryBytes();
    if (!memory)
        return std::size_t{1} << 31;
    return static_cast<std::size_t>(
        std::min<std::uint64_t>(*memory / 4, std::numeric_limits<std::size_t>::max()));
}

void RefreshCycle::run(const QString& sqlFileName, const RefreshOutcomeSink& report)
{
    m_query.setActive(false);

    try {
        m_query.setCommandText(loadStatementFile(sqlFileName));
    } catch (...) {
        report({RefreshOutcome::StatementNotLoaded, 0, exceptionMessage(std::current_exception())});
    }

    try {
        fillGrid(report);
    } catch (...) {
        report({RefreshOutcome::CycleFailed, 0, exceptionMessage(std::current_exception())});
    }

    m_query.setActive(false);
}

void RefreshCycle::fillGrid(const RefreshOutcomeSink& report)
{
    m_query.setActive(true);
    const int records = m_query.recordCount();
    report({RefreshOutcome::ResultOpened, records, QString()});

    m_query.first();
    const int fields = m_query.fieldCount();
    const bool whole = m_query.allFieldsReadable();
    // Records handed over whole replace the old ones, which are dropped first rather than laid
    // out anew for the new columns.
    m_grid.setRowCount(whole ? 1 : records + 1);
    m_grid.setColCount(fields);

    for (int i = 0; i < fields; ++i) {
        const QString name = m_query.fieldName(i);
        m_grid.setColWidth(i, widthForLength(name.size()));
        m_grid.setCell(i, 0, name);
    }

    if (whole) {
        // Nothing can fail any more: the texts handed to the grid whole instead of copied cell by
        // cell, and the widths from every value, read straight from them in one pass.
        RecordSet::CellTexts texts = m_query.takeFieldTexts();
        std::vector<int> widths(static_cast<std::size_t>(fields));
        for (int i = 0; i < fields; ++i)
            widths[static_cast<std::size_t>(i)] = m_grid.colWidth(i);
        const QStringView all(texts.text);
        qsizetype begin = 0;
        std::size_t col = 0;
        for (const qsizetype end : texts.ends) {
            const int width = widthForLength(trimmedLength(all.sliced(begin, end - begin)));
            if (width > widths[col])
                widths[col] = width;
            begin = end;
            if (++col == widths.size())
                col = 0;
        }
        for (int i = 0; i < fields; ++i)
            m_grid.setColWidth(i, widths[static_cast<std::size_t>(i)]);
        m_grid.assignRecords(std::move(texts.text), std::move(texts.ends), texts.nulls);
        m_grid.setRowCount(records + 1);
        return;
    }

    while (!m_query.eof()) {
        const int row = m_query.recNo();
        for (int i = 0; i < fields; ++i) {
            const QStringView text = m_query.fieldText(i);
            const int width = widthForLength(trimmedLength(text));
            if (width > m_grid.colWidth(i))
                m_grid.setColWidth(i, width);
            if (m_query.fieldIsNull(i))
                m_grid.setNullCell(i, row);
            else
                m_grid.setCell(i, row, text);
        }
        m_query.next();
    }
}

} // namespace quelvane
