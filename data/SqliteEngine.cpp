#include "data/SqliteEngine.h"

#include "data/DataLink.h"
#include "data/ValueText.h"
#include "platform/Error.h"
#include "platform/ReadOnlyFile.h"
#include "platform/TextCodec.h"

#include <algorithm>
#include <charconv>
#include <optional>
#include <QByteArray>
#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>
#include <sqlite3.h>
#include <thread>
#include <vector>

namespace quelvane {

namespace {

// Progress handler period, in virtual machine instructions.
constexpr int ProgressPeriod = 1000;

enum class ColumnKind
{
    Plain,
    Boolean,
    Decimal,
    Temporal
};

ColumnKind kindOfDeclaredType(const char* declared)
{
    if (declared == nullptr)
        return ColumnKind::Plain;
    const QByteArray type = QByteArray(declared).toUpper();
    if (type.contains("BOOL"))
        return ColumnKind::Boolean;
    if (type.contains("DECIMAL") || type.contains("NUMERIC") || type.contains("MONEY") ||
        type.contains("CURRENCY"))
        return ColumnKind::Decimal;
    if (type.contains("DATE") || type.contains("TIME"))
        return ColumnKind::Temporal;
    return ColumnKind::Plain;
}

// A decimal column's text by the decimal rules; false, with nothing appended, for another text.
bool appendDecimalFromText(QString& out, const char* text, int length, const RegionalFormats& formats)
{
    if (isAscii(text, length))
        return valuetext::appendDecimalText(out, QLatin1String(text, length), formats);
    return valuetext::appendDecimalText(out, QString::fromUtf8(text, length), formats);
}

QStringList columnNames(sqlite3_stmt* statement)
{
    QStringList names;
    const int columns = sqlite3_column_count(statement);
    for (int i = 0; i < columns; ++i)
        names.append(QString::fromUtf8(sqlite3_column_name(statement, i)));
    return names;
}

std::vector<ColumnKind> columnKinds(sqlite3_stmt* statement)
{
    const int columns = sqlite3_column_count(statement);
    std::vector<ColumnKind> kinds;
    kinds.reserve(static_cast<std::size_t>(columns));
    for (int i = 0; i < columns; ++i)
        kinds.push_back(kindOfDeclaredType(sqlite3_column_decltype(statement, i)));
    return kinds;
}

CellKind appendIntegerValue(QString& out, sqlite3_int64 value, ColumnKind kind,
                            const RegionalFormats& formats)
{
    if (kind == ColumnKind::Boolean) {
        valuetext::appendBool(out, value != 0, formats);
        return CellKind::Boolean;
    }
    valuetext::appendInteger(out, value);
    return CellKind::Number;
}

void appendRealValue(QString& out, double value, ColumnKind kind, const RegionalFormats& formats)
{
    // A REAL stored in a decimal column: its shortest exact decimal form, then the decimal rules.
    if (kind == ColumnKind::Decimal)
        valuetext::appendDecimalDouble(out, value, formats);
    else
        valuetext::appendDouble(out, value, formats);
}

CellKind appendTextValue(QString& out, const char* text, int length, ColumnKind kind, QStringDecoder& utf8,
                         const RegionalFormats& formats)
{
    // SQLite's date and time functions write ISO texts; any other text is shown as it is.
    if (kind == ColumnKind::Temporal) {
        const std::optional<valuetext::IsoTemporal> temporal =
            valuetext::parseIsoTemporal(text, length, false);
        if (temporal && valuetext::appendTemporal(out, *temporal, formats))
            return CellKind::Text;
    }
    if (kind == ColumnKind::Decimal && appendDecimalFromText(out, text, length, formats))
        return CellKind::Number;
    appendUtf8(out, utf8, text, length);
    return CellKind::Text;
}

// The current row's cell at `column`, its text appended to `out` (the records' pending text) and
// the cell ended.
void appendCell(RecordSet& records, QString& out, sqlite3_stmt* statement, int column, ColumnKind kind,
                QStringDecoder& utf8, const RegionalFormats& formats)
{
    CellKind cell = CellKind::Number;
    switch (sqlite3_column_type(statement, column)) {
    case SQLITE_NULL:
        records.endNullCell();
        return;
    case SQLITE_INTEGER:
        cell = appendIntegerValue(out, sqlite3_column_int64(statement, column), kind, formats);
        break;
    case SQLITE_FLOAT:
        appendRealValue(out, sqlite3_column_double(statement, column), kind, formats);
        break;
    case SQLITE_TEXT: {
        // The text first, then its length in bytes, as SQLite asks.
        const char* text = reinterpret_cast<const char*>(sqlite3_column_text(statement, column));
        const int length = sqlite3_column_bytes(statement, column);
        cell = appendTextValue(out, text, length, kind, utf8, formats);
        break;
    }
    default: {
        // Bytes are never read as text: they would show as characters of no meaning.
        const char* declared = sqlite3_column_decltype(statement, column);
        records.appendFailedCell(QStringLiteral("Unsupported field type (%1) in field %2")
                                     .arg(declared != nullptr && *declared != '\0'
                                              ? QString::fromUtf8(declared)
                                              : QStringLiteral("BLOB"),
                                          records.fieldName(column)));
        return;
    }
    }
    records.endCell(cell);
}

// An empty file is an empty database to SQLite; any other starts with the format's magic text.
bool hasDatabaseHeader(const QString& path)
{
    // A device or a pipe is no database, and reading one could block.
    const ReadOnlyFile file(path);
    if (!file.isOpen())
        return true; // SQLite itself tells why it cannot read the file
    if (!file.isRegular())
        return false;
    if (file.status().st_size == 0)
        return true;
    // The text with its NUL: 16 bytes, held as a constant, not as state made at first use.
    static constexpr char Magic[] = "SQLite format 3";
    const QByteArrayView magic(Magic, sizeof Magic);
    try {
        return file.read(magic.size(), QStringLiteral("database file")).left(magic.size()) == magic;
    } catch (const Error&) {
        return true; // as above
    }
}

struct StatementGuard
{
    sqlite3_stmt* statement = nullptr;
    ~StatementGuard() { sqlite3_finalize(statement); }
};

int onProgress(void* connection)
{
    return static_cast<SqliteConnection*>(connection)->pastDeadline() ? 1 : 0;
}

// Lock waits count against the command timeout: wait in small steps until the deadline.
int onBusy(void* connection, int)
{
    if (static_cast<SqliteConnection*>(connection)->pastDeadline())
        return 0;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    return 1;
}

} // namespace

SqliteConnection::SqliteConnection(const QString& path, RegionalFormats formats, QStringList secrets)
    : m_formats(std::move(formats)), m_secrets(std::move(secrets))
{
    if (path.trimmed().isEmpty())
        fail(QStringLiteral("No SQLite database file is named (Data Source is empty)"));
    // An absolute path keeps SQLite from reading names such as ":memory:" as special ones.
    m_path = QFileInfo(path).absoluteFilePath();
    open();
}

void SqliteConnection::open()
{
    const int rc =
        // One thread uses a connection, so SQLite need not lock it on every column read.
        sqlite3_open_v2(QFile::encodeName(m_path).constData(), &m_db,
                        SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr);
    if (rc != SQLITE_OK) {
        const QString reason =
            m_db ? QString::fromUtf8(sqlite3_errmsg(m_db)) : QString::fromUtf8(sqlite3_errstr(rc));
        sqlite3_close(m_db);
        m_db = nullptr;
        fail(QStringLiteral("%1: %2").arg(reason, m_path));
    }
    m_file = fileState();
    // SQLite reads the file only when first asked; a file that is no database fails the connection
    // here. The header is read directly, as a lock held by another process is no reason to fail.
    if (!hasDatabaseHeader(m_path)) {
        sqlite3_close(m_db);
        m_db = nullptr;
        fail(QStringLiteral("file is not a database: %1").arg(m_path));
    }
    sqlite3_busy_handler(m_db, &onBusy, this);
    sqlite3_progress_handler(m_db, ProgressPeriod, &onProgress, this);
}

SqliteConnection::~SqliteConnection()
{
    sqlite3_close_v2(m_db);
}

bool SqliteConnection::pastDeadline()
{
    if (std::chrono::steady_clock::now() < m_deadline)
        return false;
    m_timedOut = true;
    return true;
}

void SqliteConnection::fail(const QString& message)
{
    throw Error(scrubSecrets(message, m_secrets));
}

void SqliteConnection::failFromDatabase()
{
    const QString reason = QString::fromUtf8(sqlite3_errmsg(m_db));
    if (m_timedOut)
        throw commandTimedOut(scrubSecrets(reason, m_secrets));
    fail(reason);
}

FileStamp SqliteConnection::fileState() const
{
    return fileStamp(m_path);
}

bool SqliteConnection::isDead()
{
    if (m_db == nullptr)
        return true;
    const FileStamp now = fileState();
    return !now.exists || now.device != m_file.device || now.inode != m_file.inode ||
           !QFileInfo(m_path).isReadable();
}

void SqliteConnection::reopenIfReplaced()
{
    // An unlinked file stays readable through the open handle, and what the connection read before
    // a change by another program may not hold any more (a file emptied and written back, for one):
    // a file that is no longer the one the connection read is opened anew.
    const FileStamp now = fileState();
    if (!now.exists)
        fail(QStringLiteral("unable to open database file: %1").arg(m_path));
    if (m_db == nullptr || !(now == m_file)) {
        sqlite3_close_v2(m_db);
        m_db = nullptr;
        open();
    }
}

bool SqliteConnection::prepareNext(const char*& tail, const char* end, sqlite3_stmt*& statement)
{
    const char* next = nullptr;
    if (sqlite3_prepare_v2(m_db, tail, static_cast<int>(end - tail), &statement, &next) != SQLITE_OK)
        failFromDatabase();
    // Only blanks or comments were left (or a NUL byte, where SQLite stops reading).
    if (statement == nullptr && (next == nullptr || next <= tail))
        return false;
    tail = next;
    return true;
}

void SqliteConnection::runToEnd(sqlite3_stmt* statement)
{
    int rc = SQLITE_ROW;
    while (rc == SQLITE_ROW)
        rc = sqlite3_step(statement);
    if (rc != SQLITE_DONE)
        failFromDatabase();
}

void SqliteConnection::fetchRecords(sqlite3_stmt* statement, RecordSet& records)
{
    const std::vector<ColumnKind> kinds = columnKinds(statement);
    const int columns = static_cast<int>(kinds.size());
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString& out = records.pendingText();
    int rc;
    while ((rc = sqlite3_step(statement)) == SQLITE_ROW) {
        for (int i = 0; i < columns; ++i)
            appendCell(records, out, statement, i, kinds[static_cast<std::size_t>(i)], utf8, m_formats);
        records.endRecord();
    }
    if (rc != SQLITE_DONE)
        failFromDatabase();
}

RecordSet SqliteConnection::execute(const QString& statement, std::chrono::seconds timeout,
                                    const FetchPlan& plan)
{
    reopenIfReplaced();
    // Our own writes are no change by another.
    struct Remember
    {
        SqliteConnection& connection;
        ~Remember() { connection.m_file = connection.fileState(); }
    } remember{*this};

    m_timedOut = false;
    m_deadline = timeout.count() > 0 ? std::chrono::steady_clock::now() + timeout
                                     : std::chrono::steady_clock::time_point::max();

    const QByteArray sql = statement.toUtf8();
    const char* tail = sql.constData();
    const char* const end = tail + sql.size();
    // The first result set is the one shown; the batch is run to its end all the same, so a
    // transaction it opens is also closed.
    std::optional<RecordSet> result;
    while (tail < end) {
        StatementGuard guard;
        if (!prepareNext(tail, end, guard.statement))
            break;
        sqlite3_stmt* const stmt = guard.statement;
        if (stmt == nullptr)
            continue;
        // SQLite runs a parameter without a value as NULL; no value is ever given, so such a
        // statement fails as it does on the servers.
        if (sqlite3_bind_parameter_count(stmt) > 0)
            fail(QStringLiteral("No value given for one or more required parameters"));
        if (sqlite3_column_count(stmt) == 0 || result) {
            runToEnd(stmt);
            continue;
        }
        const QStringList names = columnNames(stmt);
        RecordSet& records = result.emplace(names, plan);
        // A monitor's statement returns about as many rows each time: room for the last count
        // and text length spares growing the result step by step.
        records.reserve(std::max<std::size_t>(64, m_lastRecordCount), m_lastTextLength);
        fetchRecords(stmt, records);
    }
    if (!result)
        fail(QStringLiteral("CommandText does not return a result set"));
    m_lastRecordCount = static_cast<std::size_t>(result->recordCount());
    m_lastTextLength = result->textLength();
    return std::move(*result);
}

} // namespace quelvane
