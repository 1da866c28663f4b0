#pragma once

#include "data/OdbcValues.h"
#include "platform/RegionalFormats.h"

#include <algorithm>
#include <cstddef>
#include <memory>
#include <QString>
#include <sql.h>
#include <vector>

namespace quelvane::odbc {

// Bound columns, a block of rows per fetch, in column-wise arrays. A value longer than its buffer
// is read again whole by SQLGetData on its row, after SQLSetPos; a row the driver could not
// convert is read so too, so that its cells fail one by one as they do when read by SQLGetData.
class BlockReader
{
public:
    // A value's room in the block: longer texts, decimals and binary values are read again whole.
    static constexpr SQLULEN TextChars = 255;
    static constexpr SQLULEN ValueBytes = 256;
    // "YYYY-MM-DD HH:MM:SS.ffffff+HH:MM" and room for longer texts that then fail.
    static constexpr SQLLEN TemporalBytes = 48;
    // The buffers of a block stay within this: fewer rows when the columns are wide.
    static constexpr std::size_t BudgetBytes = 2 << 20;
    static constexpr SQLULEN MaxRows = 1000;

    BlockReader(SQLHSTMT statement, const std::vector<ColumnPlan>& columns)
        : m_statement(statement), m_columns(columns)
    {
    }
    ~BlockReader() { release(); }
    BlockReader(const BlockReader&) = delete;
    BlockReader& operator=(const BlockReader&) = delete;

    // False, with nothing left bound, when the driver takes no row arrays or bound columns.
    bool bind();

    // The next block; false at the end of the result. Throws by `fail` when the driver cannot fetch.
    template <typename Fail>
    bool fetch(Fail&& fail)
    {
        m_fetched = 0;
        const SQLRETURN rc = SQLFetch(m_statement);
        if (rc == SQL_NO_DATA)
            return false;
        // Rows the driver could not convert may make the whole fetch an error; they are read again.
        if (!SQL_SUCCEEDED(rc) &&
            std::none_of(m_status.cbegin(), m_status.cbegin() + static_cast<std::ptrdiff_t>(rowsFetched()),
                         [](SQLUSMALLINT status) { return status == SQL_ROW_ERROR; }))
            fail();
        return true;
    }

    SQLULEN rowsFetched() const { return std::min<SQLULEN>(m_fetched, m_status.size()); }
    SQLUSMALLINT status(SQLULEN row) const { return m_status[row]; }
    // Whether the bound buffer holds less than the whole value.
    bool truncated(std::size_t column, SQLULEN row) const;
    // Appends the text of a value that the bound buffer holds whole.
    bool append(std::size_t column, SQLULEN row, const RegionalFormats& formats, QString& out) const;
    bool isNull(std::size_t column, SQLULEN row) const
    {
        return m_buffers[column].indicators[row] == SQL_NULL_DATA;
    }
    // Makes `row` the one that SQLGetData reads.
    bool position(SQLULEN row);

private:
    struct Buffer
    {
        SQLLEN elementBytes = 0;
        std::unique_ptr<char[]> data;
        std::unique_ptr<SQLLEN[]> indicators;
    };

    static SQLLEN elementBytesOf(const ColumnPlan& column);
    bool release();

    SQLHSTMT m_statement;
    const std::vector<ColumnPlan>& m_columns;
    std::vector<Buffer> m_buffers;
    std::vector<SQLUSMALLINT> m_status;
    SQLULEN m_fetched = 0;
    bool m_bound = false;
};

// Whether SQLGetData after SQLSetPos(row, SQL_POSITION) reads the row it names. Some drivers claim
// it and read another row (MariaDB's reads the first of the block), which would show one row's
// value in another: tried once on a catalog result of several rows, which needs no SQL.
bool positionedReadsHold(SQLHDBC connection);

} // namespace quelvane::odbc
