#include "platform/SqliteEngine.h"

#include "platform/DataLink.h"
#include "platform/Error.h"
#include "platform/TextCodec.h"
#include "platform/ValueText.h"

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

#ifdef Q_OS_UNIX
#include <sys/stat.h>
#endif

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

// Reads `count` decimal digits at text[at]; -1 when they are not all digits.
int digitsAt(const char* text, int length, int at, int count)
{
    if (at + count > length)
        return -1;
    int value = 0;
    for (int i = at; i < at + count; ++i) {
        if (text[i] < '0' || text[i] > '9')
            return -1;
        value = value * 10 + (text[i] - '0');
    }
    return value;
}

// "HH:MM[:SS[.fff...]]" at text[at] up to the end.
bool parseIsoTime(const char* text, int length, int at, QTime& time)
{
    const int hour = digitsAt(text, length, at, 2);
    if (hour < 0 || at + 2 >= length || text[at + 2] != ':')
        return false;
    const int minute = digitsAt(text, length, at + 3, 2);
    if (minute < 0)
        return false;
    int second = 0;
    int millisecond = 0;
    int next = at + 5;
    if (next < length) {
        if (text[next] != ':')
            return false;
        second = digitsAt(text, length, next + 1, 2);
        if (second < 0)
            return false;
        next += 3;
        if (next < length) {
            if (text[next] != '.' || next + 1 >= length)
                return false;
            int scale = 100;
            for (int i = next + 1; i < length; ++i) {
                if (text[i] < '0' || text[i] > '9')
                    return false;
                millisecond += (text[i] - '0') * scale;
                scale /= 10;
            }
        }
    }
    time = QTime(hour, minute, second, millisecond);
    return time.isValid();
}

bool appendShown(QString& out, const QString& shown)
{
    out.append(shown);
    return !shown.isNull();
}

// The shown form of an ISO text as SQLite's date and time functions write them; false, with
// nothing appended, for any other text.
bool appendTemporalText(QString& out, const char* text, int length, const RegionalFormats& formats)
{
    QTime time;
    if (length >= 5 && text[2] == ':')
        return parseIsoTime(text, length, 0, time) && appendShown(out, valuetext::fromTime(time, formats));
    if (length < 10 || text[4] != '-' || text[7] != '-')
        return false;
    const int year = digitsAt(text, length, 0, 4);
    const int month = digitsAt(text, length, 5, 2);
    const int day = digitsAt(text, length, 8, 2);
    if (year < 0 || month < 0 || day < 0)
        return false;
    const QDate date(year, month, day);
    if (!date.isValid())
        return false;
    if (length == 10)
        return appendShown(out, valuetext::fromDate(date, formats));
    if ((text[10] != ' ' && text[10] != 'T') || !parseIsoTime(text, length, 11, time))
        return false;
    return valuetext::appendDateTime(out, QDateTime(date, time, Qt::UTC), formats);
}

// A REAL stored in a decimal column: its shortest exact decimal form, then the decimal rules.
void appendDecimalFromDouble(QString& out, double value, const RegionalFormats& formats)
{
    char buffer[400];
    const auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed);
    if (error == std::errc() &&
        valuetext::appendDecimalText(out, QLatin1String(buffer, static_cast<int>(end - buffer)), formats))
        return;
    valuetext::appendDouble(out, value, formats);
}

bool isAscii(const char* text, int length)
{
    unsigned char bits = 0;
    for (int i = 0; i < length; ++i)
        bits |= static_cast<unsigned char>(text[i]);
    return bits < 0x80;
}

// A decimal column's text by the decimal rules; false, with nothing appended, for another text.
bool appendDecimalFromText(QString& out, const char* text, int length, const RegionalFormats& formats)
{
    if (isAscii(text, length))
        return valuetext::appendDecimalText(out, QLatin1String(text, length), formats);
    return valuetext::appendDecimalText(out, QString::fromUtf8(text, length), formats);
}

// The text as QString::fromUtf8 reads it, decoded in place at the end of `out`. Well-formed
// characters of up to three bytes are decoded here; any other text (four-byte characters, broken
// sequences, a leading byte order mark) is left whole to the decoder. The decoder is stateless, so
// a broken sequence at the end of one cell does not run into the next.
void appendUtf8(QString& out, QStringDecoder& decoder, const char* text, int length)
{
    const qsizetype at = out.size();
    // UTF-16 never needs more code units than UTF-8 has bytes.
    out.resize(at + length);
    char16_t* const begin = reinterpret_cast<char16_t*>(out.data()) + at;
    char16_t* written = begin;
    const auto* in = reinterpret_cast<const unsigned char*>(text);
    const auto* const end = in + length;
    bool plain = !(length >= 3 && in[0] == 0xEF && in[1] == 0xBB && in[2] == 0xBF);
    while (plain && in < end) {
        const unsigned char lead = *in;
        if (lead < 0x80) {
            *written++ = lead;
            ++in;
        } else if (lead >= 0xC2 && lead <= 0xDF && end - in >= 2 && (in[1] & 0xC0) == 0x80) {
            *written++ = static_cast<char16_t>(((lead & 0x1F) << 6) | (in[1] & 0x3F));
            in += 2;
        } else if (lead >= 0xE0 && lead <= 0xEF && end - in >= 3 && (in[1] & 0xC0) == 0x80 &&
                   (in[2] & 0xC0) == 0x80) {
            const auto code =
                static_cast<char16_t>(((lead & 0x0F) << 12) | ((in[1] & 0x3F) << 6) | (in[2] & 0x3F));
            // Overlong forms and surrogates are malformed.
            plain = code >= 0x800 && (code < 0xD800 || code > 0xDFFF);
            *written++ = code;
            in += 3;
        } else {
            plain = false;
        }
    }
    if (!plain)
        written = reinterpret_cast<char16_t*>(
            decoder.appendToBuffer(reinterpret_cast<QChar*>(begin), QByteArrayView(text, length)));
    out.truncate(at + (written - begin));
}

// An empty file is an empty database to SQLite; any other starts with the format's magic text.
bool hasDatabaseHeader(const QString& path)
{
    // A device or a pipe is no database, and reading one could block.
    if (!QFileInfo(path).isFile())
        return false;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return true; // SQLite itself tells why it cannot read the file
    if (file.size() == 0)
        return true;
    static const QByteArray magic("SQLite format 3\0", 16);
    return file.read(magic.size()) == magic;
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
#ifdef Q_OS_UNIX
    struct stat info
    {
    };
    if (::stat(QFile::encodeName(m_path).constData(), &info) == 0) {
        m_fileId[0] = static_cast<unsigned long long>(info.st_dev);
        m_fileId[1] = static_cast<unsigned long long>(info.st_ino);
    }
#endif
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
        fail(QStringLiteral("The command timed out (%1)").arg(reason));
    fail(reason);
}

bool SqliteConnection::fileStillOurs() const
{
    const QByteArray name = QFile::encodeName(m_path);
#ifdef Q_OS_UNIX
    struct stat info
    {
    };
    if (::stat(name.constData(), &info) != 0)
        return false;
    if (static_cast<unsigned long long>(info.st_dev) != m_fileId[0] ||
        static_cast<unsigned long long>(info.st_ino) != m_fileId[1])
        return false;
#endif
    const QFileInfo file(m_path);
    return file.exists() && file.isReadable();
}

bool SqliteConnection::isDead()
{
    return !fileStillOurs();
}

RecordSet SqliteConnection::execute(const QString& statement, std::chrono::seconds timeout,
                                    const FetchPlan& plan)
{
    // An unlinked file stays readable through the open handle; its rows are no longer the database's.
    if (!fileStillOurs())
        fail(QStringLiteral("unable to open database file: %1").arg(m_path));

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
        const char* next = nullptr;
        if (sqlite3_prepare_v2(m_db, tail, static_cast<int>(end - tail), &guard.statement, &next) !=
            SQLITE_OK)
            failFromDatabase();
        if (guard.statement == nullptr) {
            // Only blanks or comments were left (or a NUL byte, where SQLite stops reading).
            if (next == nullptr || next <= tail)
                break;
            tail = next;
            continue;
        }
        tail = next;
        sqlite3_stmt* const stmt = guard.statement;
        // SQLite runs a parameter without a value as NULL; no value is ever given, so such a
        // statement fails as it does on the servers.
        if (sqlite3_bind_parameter_count(stmt) > 0)
            fail(QStringLiteral("No value given for one or more required parameters"));

        const int columns = sqlite3_column_count(stmt);
        if (columns == 0 || result) {
            int rc = SQLITE_ROW;
            while (rc == SQLITE_ROW)
                rc = sqlite3_step(stmt);
            if (rc != SQLITE_DONE)
                failFromDatabase();
            continue;
        }

        QStringList names;
        std::vector<ColumnKind> kinds;
        kinds.reserve(static_cast<std::size_t>(columns));
        for (int i = 0; i < columns; ++i) {
            names.append(QString::fromUtf8(sqlite3_column_name(stmt, i)));
            kinds.push_back(kindOfDeclaredType(sqlite3_column_decltype(stmt, i)));
        }
        RecordSet& records = result.emplace(names, plan);
        // A monitor's statement returns about as many rows each time: room for the last count
        // and text length spares growing the result step by step.
        records.reserve(std::max<std::size_t>(64, m_lastRecordCount), m_lastTextLength);

        QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
        QString& out = records.pendingText();
        int rc;
        while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
            for (int i = 0; i < columns; ++i) {
                const ColumnKind kind = kinds[static_cast<std::size_t>(i)];
                switch (sqlite3_column_type(stmt, i)) {
                case SQLITE_NULL:
                    records.endNullCell();
                    continue;
                case SQLITE_INTEGER: {
                    const sqlite3_int64 value = sqlite3_column_int64(stmt, i);
                    if (kind == ColumnKind::Boolean)
                        valuetext::appendBool(out, value != 0);
                    else
                        valuetext::appendInteger(out, value);
                    break;
                }
                case SQLITE_FLOAT: {
                    const double value = sqlite3_column_double(stmt, i);
                    if (kind == ColumnKind::Decimal)
                        appendDecimalFromDouble(out, value, m_formats);
                    else
                        valuetext::appendDouble(out, value, m_formats);
                    break;
                }
                case SQLITE_TEXT: {
                    const char* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt, i));
                    const int length = sqlite3_column_bytes(stmt, i);
                    const bool shown =
                        (kind == ColumnKind::Temporal && appendTemporalText(out, text, length, m_formats)) ||
                        (kind == ColumnKind::Decimal && appendDecimalFromText(out, text, length, m_formats));
                    if (!shown)
                        appendUtf8(out, utf8, text, length);
                    break;
                }
                default: {
                    const char* bytes = static_cast<const char*>(sqlite3_column_blob(stmt, i));
                    const int length = sqlite3_column_bytes(stmt, i);
                    out.append(decodeAnsiText(QByteArray(bytes, length)));
                    break;
                }
                }
                records.endCell();
            }
            records.endRecord();
        }
        if (rc != SQLITE_DONE)
            failFromDatabase();
    }
    if (!result)
        fail(QStringLiteral("CommandText does not return a result set"));
    m_lastRecordCount = static_cast<std::size_t>(result->recordCount());
    m_lastTextLength = result->textLength();
    return std::move(*result);
}

} // namespace quelvane
