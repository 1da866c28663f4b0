#include "data/OdbcStatement.h"

#include "data/OdbcBlockReader.h"
#include "data/OdbcCellReader.h"
#include "data/OdbcDiagnostics.h"
#include "data/OdbcValues.h"
#include "platform/DriverLocale.h"
#include "platform/Error.h"
#include "platform/TextCodec.h"

#include <algorithm>
#include <sqlext.h>
#include <sqlucode.h>
#include <vector>

namespace quelvane::odbc {

namespace {

// The statement handle, published for a cancel and withdrawn before it is freed.
class PublishedStatement
{
public:
    explicit PublishedStatement(DriverCall& call) : m_call(call) {}
    ~PublishedStatement()
    {
        m_call.cancel->withdraw();
        if (m_statement != SQL_NULL_HSTMT) {
            SQLFreeStmt(m_statement, SQL_CLOSE);
            SQLFreeHandle(SQL_HANDLE_STMT, m_statement);
        }
    }
    PublishedStatement(const PublishedStatement&) = delete;
    PublishedStatement& operator=(const PublishedStatement&) = delete;

    void publish(SQLHSTMT statement)
    {
        m_statement = statement;
        m_call.cancel->publish([statement] { SQLCancel(statement); });
    }

private:
    DriverCall& m_call;
    SQLHSTMT m_statement = SQL_NULL_HSTMT;
};

// Asks the driver to end the command at the timeout; true when it takes the time as given. A
// driver that cannot limit the time answers with a warning (01S02, another value) or an error; the
// command still runs, and the caller's deadline then holds alone.
bool setQueryTimeout(SQLHSTMT stmt, std::chrono::seconds timeout)
{
    const SQLULEN seconds = static_cast<SQLULEN>(std::max<long long>(timeout.count(), 0));
    SQLULEN taken = 0;
    const SQLRETURN set =
        SQLSetStmtAttr(stmt, SQL_ATTR_QUERY_TIMEOUT, reinterpret_cast<SQLPOINTER>(seconds), SQL_IS_UINTEGER);
    return set == SQL_SUCCESS && seconds > 0 &&
           SQL_SUCCEEDED(SQLGetStmtAttr(stmt, SQL_ATTR_QUERY_TIMEOUT, &taken, SQL_IS_UINTEGER, nullptr)) &&
           taken == seconds;
}

// The driver's name of a column's type; the SQL type's number where it gives none.
QString typeNameOf(SQLHSTMT stmt, SQLUSMALLINT number, SQLSMALLINT type)
{
    SQLWCHAR typeName[128] = {};
    SQLSMALLINT typeNameBytes = 0;
    if (SQL_SUCCEEDED(SQLColAttributeW(stmt, number, SQL_DESC_TYPE_NAME, typeName, sizeof typeName,
                                       &typeNameBytes, nullptr)) &&
        typeNameBytes > 0)
        return fromWideWritten(typeName, std::min<qsizetype>(typeNameBytes / 2, std::size(typeName) - 1));
    return QString::number(type);
}

// The column's kind as its sign and type name make it: an unsigned BIGINT, a boolean.
ValueKind refinedKind(SQLHSTMT stmt, const ColumnPlan& column, SQLSMALLINT type)
{
    if (column.kind == ValueKind::Integer && type == SQL_BIGINT) {
        SQLLEN isUnsigned = SQL_FALSE;
        if (SQL_SUCCEEDED(
                SQLColAttributeW(stmt, column.number, SQL_DESC_UNSIGNED, nullptr, 0, nullptr, &isUnsigned)) &&
            isUnsigned == SQL_TRUE)
            return ValueKind::Unsigned;
    }
    // psqlODBC describes booleans as characters unless its BoolsAsChar option is off.
    if (column.kind == ValueKind::Text && isBooleanTypeName(column.typeName))
        return ValueKind::Bit;
    // psqlODBC describes money as floating point, which loses its cents; the server's own text
    // holds them all.
    if ((column.kind == ValueKind::Double || column.kind == ValueKind::Single) &&
        column.typeName.compare(QLatin1String("money"), Qt::CaseInsensitive) == 0)
        return ValueKind::Money;
    // The SQLite3 ODBC driver describes DECIMAL(p,s) as text and NUMERIC as floating point.
    if ((column.kind == ValueKind::Text || column.kind == ValueKind::Double ||
         column.kind == ValueKind::Single) &&
        isDecimalTypeName(column.typeName))
        return ValueKind::DecimalText;
    return column.kind;
}

CellKind cellKindOf(ValueKind kind)
{
    switch (kind) {
    case ValueKind::Integer:
    case ValueKind::Unsigned:
    case ValueKind::Single:
    case ValueKind::Double:
    case ValueKind::Decimal:
    case ValueKind::DecimalText:
    case ValueKind::Money:
        return CellKind::Number;
    case ValueKind::Bit:
        return CellKind::Boolean;
    default:
        return CellKind::Text;
    }
}

// Ends a cell: a value that cannot be shown fails its cell only.
void closeCell(RecordSet& result, const ColumnPlan& column, std::size_t field, bool shown, bool null)
{
    if (shown && null)
        result.endNullCell();
    else if (shown)
        result.endCell(cellKindOf(column.kind));
    else
        result.appendFailedCell(QStringLiteral("Unsupported field type (%1) in field %2")
                                    .arg(column.typeName, result.fieldName(static_cast<int>(field))));
}

struct DescribedColumn
{
    ColumnPlan plan;
    SQLSMALLINT sqlType = 0;
    QString name;
};

// The steps of one statement's run on its thread; a failure throws Error, its states in the call.
class StatementSteps
{
public:
    StatementSteps(const OdbcSession& session, DriverCall& call) : m_session(session), m_call(call) {}

    [[noreturn]] void fail(SQLSMALLINT handleType, SQLHANDLE handle, const QString& fallback) const
    {
        Diagnostics diagnostics = diagnosticsOf(handleType, handle);
        m_call.states = diagnostics.states;
        throw Error(
            scrubSecrets(diagnostics.text.isEmpty() ? fallback : diagnostics.text, m_session.secrets));
    }

    // The statement handle, published for a cancel.
    SQLHSTMT allocate(PublishedStatement& published)
    {
        SQLHSTMT allocated = SQL_NULL_HSTMT;
        if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_STMT, m_session.connection, &allocated)))
            fail(SQL_HANDLE_DBC, m_session.connection,
                 QStringLiteral("The ODBC statement could not be prepared"));
        published.publish(allocated);
        m_statement = allocated;
        return allocated;
    }

    void execDirect(const QString& statement) const
    {
        const bool ascii =
            std::all_of(statement.cbegin(), statement.cend(), [](QChar c) { return c.unicode() < 0x80; });
        if (!ascii && !DriverLocaleScope::threadIsUtf8())
            throw Error(QStringLiteral(
                "The statement holds characters beyond ASCII, and no UTF-8 locale (C.UTF-8) is installed "
                "to hand them to every ODBC driver unchanged"));
        const SQLRETURN rc = SQLExecDirectW(m_statement, const_cast<SQLWCHAR*>(wide(statement)), SQL_NTS);
        if (!SQL_SUCCEEDED(rc) && rc != SQL_NO_DATA)
            failStatement(QStringLiteral("The command failed"));
    }

    // Moves past the results without columns (an update's row count, for one) to the first result
    // set; its number of columns.
    SQLSMALLINT firstResultSet() const
    {
        SQLSMALLINT columnCount = 0;
        for (;;) {
            if (!SQL_SUCCEEDED(SQLNumResultCols(m_statement, &columnCount)))
                failStatement(QStringLiteral("The command failed"));
            if (columnCount > 0)
                return columnCount;
            const SQLRETURN rc = SQLMoreResults(m_statement);
            if (rc == SQL_NO_DATA)
                throw Error(QStringLiteral("CommandText does not return a result set"));
            if (!SQL_SUCCEEDED(rc))
                failStatement(QStringLiteral("The command failed"));
        }
    }

    // The columns whose values can be shown, their names appended to `names`.
    std::vector<ColumnPlan> describeColumns(SQLSMALLINT columnCount, QStringList& names) const
    {
        std::vector<ColumnPlan> columns;
        std::vector<SQLWCHAR> nameBuffer(256);
        for (SQLUSMALLINT number = 1; number <= static_cast<SQLUSMALLINT>(columnCount); ++number) {
            DescribedColumn described = describeColumn(number, nameBuffer);
            ColumnPlan& column = described.plan;
            if (column.kind == ValueKind::Unknown)
                continue; // a type we cannot show is left out of the fields
            column.typeName = typeNameOf(m_statement, number, described.sqlType);
            column.kind = refinedKind(m_statement, column, described.sqlType);
            columns.push_back(column);
            names.append(described.name);
        }
        return columns;
    }

    void fetchInBlocks(BlockReader& block, CellReader& reader, const std::vector<ColumnPlan>& columns,
                       RecordSet& result) const
    {
        while (block.fetch([this] { failFetch(); })) {
            for (SQLULEN row = 0; row < block.rowsFetched(); ++row) {
                if (block.status(row) != SQL_ROW_NOROW)
                    appendBlockRow(block, row, reader, columns, result);
            }
        }
    }

    void fetchByRows(CellReader& reader, const std::vector<ColumnPlan>& columns, RecordSet& result) const
    {
        SQLRETURN rc;
        while ((rc = SQLFetch(m_statement)) != SQL_NO_DATA) {
            if (!SQL_SUCCEEDED(rc))
                failFetch();
            QString& out = result.pendingText();
            for (std::size_t i = 0; i < columns.size(); ++i) {
                const bool shown = reader.read(columns[i], out);
                closeCell(result, columns[i], i, shown, reader.wasNull());
            }
            result.endRecord();
        }
    }

private:
    [[noreturn]] void failStatement(const QString& fallback) const
    {
        fail(SQL_HANDLE_STMT, m_statement, fallback);
    }
    [[noreturn]] void failFetch() const { failStatement(QStringLiteral("The result could not be fetched")); }

    // A column's description, its name read whole into `nameBuffer`, which grows as it must.
    DescribedColumn describeColumn(SQLUSMALLINT number, std::vector<SQLWCHAR>& nameBuffer) const
    {
        SQLSMALLINT nameLength = 0;
        SQLSMALLINT type = 0;
        SQLULEN size = 0;
        SQLSMALLINT digits = 0;
        SQLSMALLINT nullable = 0;
        auto describe = [&] {
            return SQLDescribeColW(m_statement, number, nameBuffer.data(),
                                   static_cast<SQLSMALLINT>(nameBuffer.size()), &nameLength, &type, &size,
                                   &digits, &nullable);
        };
        SQLRETURN rc = describe();
        if (SQL_SUCCEEDED(rc) && nameLength >= static_cast<SQLSMALLINT>(nameBuffer.size())) {
            nameBuffer.resize(static_cast<std::size_t>(nameLength) + 1);
            rc = describe();
        }
        if (!SQL_SUCCEEDED(rc))
            failStatement(QStringLiteral("The result's columns could not be read"));
        DescribedColumn column;
        column.plan.number = number;
        column.plan.kind = kindOfSqlType(type);
        column.plan.declaredSize = size;
        column.sqlType = type;
        column.name =
            fromWideWritten(nameBuffer.data(),
                            std::min<qsizetype>(nameLength, static_cast<qsizetype>(nameBuffer.size()) - 1));
        return column;
    }

    // A row of the block. A value its buffer holds only in part, and every value of a row the
    // driver could not convert, is read by SQLGetData on the row.
    void appendBlockRow(BlockReader& block, SQLULEN row, CellReader& reader,
                        const std::vector<ColumnPlan>& columns, RecordSet& result) const
    {
        const SQLUSMALLINT status = block.status(row);
        QString& out = result.pendingText();
        bool positioned = false;
        for (std::size_t i = 0; i < columns.size(); ++i) {
            if (status != SQL_ROW_ERROR && !block.truncated(i, row)) {
                closeCell(result, columns[i], i, block.append(i, row, m_session.formats, out),
                          block.isNull(i, row));
                continue;
            }
            if (!positioned && !block.position(row))
                failFetch();
            positioned = true;
            const bool shown = reader.read(columns[i], out);
            closeCell(result, columns[i], i, shown, reader.wasNull());
        }
        result.endRecord();
    }

    const OdbcSession& m_session;
    DriverCall& m_call;
    SQLHSTMT m_statement = SQL_NULL_HSTMT;
};

} // namespace

RecordSet runStatement(const OdbcSession& session, DriverCall& call, const QString& statement,
                       std::chrono::seconds timeout, const FetchPlan& plan)
{
    PublishedStatement guard(call);
    StatementSteps steps(session, call);
    const SQLHSTMT stmt = steps.allocate(guard);
    call.driverTimesOut = setQueryTimeout(stmt, timeout);
    steps.execDirect(statement);
    QStringList names;
    const std::vector<ColumnPlan> columns = steps.describeColumns(steps.firstResultSet(), names);

    RecordSet result(names, plan);
    result.reserve(64, 0);
    CellReader reader(stmt, session.formats);
    BlockReader block(stmt, columns);
    if (session.getDataInBlocks && block.bind())
        steps.fetchInBlocks(block, reader, columns, result);
    else
        steps.fetchByRows(reader, columns, result);
    return result;
}

} // namespace quelvane::odbc
