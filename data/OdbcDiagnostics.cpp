/*
 * Converts between QString and the driver manager's wide characters by reinterpreting UTF-16
 * units, which holds only while both are 16 bits wide, and gathers a handle's diagnostic records
 * into their states and one text.
 */
#include "data/OdbcDiagnostics.h"

#include <algorithm>
#include <vector>

namespace quelvane::odbc {

static_assert(sizeof(SQLWCHAR) == sizeof(char16_t), "ODBC wide characters must be UTF-16 code units");

// Points into the string's own buffer: valid only while `text` lives unchanged, so not to be kept
// from a temporary.
const SQLWCHAR* wide(const QString& text)
{
    return reinterpret_cast<const SQLWCHAR*>(text.utf16());
}

QString fromWide(const SQLWCHAR* text, qsizetype length)
{
    return QString(reinterpret_cast<const QChar*>(text), length);
}

QString fromWideWritten(const SQLWCHAR* text, qsizetype length)
{
    // The length is only an upper bound: two reported bytes that became one character end at the
    // NUL after it. A negative length gives an empty text.
    const SQLWCHAR* end = std::find(text, text + std::max<qsizetype>(length, 0), SQLWCHAR(0));
    return fromWide(text, end - text);
}

Diagnostics diagnosticsOf(SQLSMALLINT handleType, SQLHANDLE handle)
{
    Diagnostics result;
    QStringList lines;
    std::vector<SQLWCHAR> message(1024);
    // Records count from 1; the first one that cannot be read ends the loop.
    for (SQLSMALLINT record = 1; record < 100; ++record) {
        SQLWCHAR state[6] = {};
        SQLINTEGER native = 0;
        SQLSMALLINT length = 0;
        SQLRETURN rc = SQLGetDiagRecW(handleType, handle, record, state, &native, message.data(),
                                      static_cast<SQLSMALLINT>(message.size()), &length);
        // The length leaves out the NUL, so 1024 characters need 1025 units. The larger buffer
        // stays for later records.
        if (rc == SQL_SUCCESS_WITH_INFO && length >= static_cast<SQLSMALLINT>(message.size())) {
            message.resize(static_cast<std::size_t>(length) + 1);
            rc = SQLGetDiagRecW(handleType, handle, record, state, &native, message.data(),
                                static_cast<SQLSMALLINT>(message.size()), &length);
        }
        if (!SQL_SUCCEEDED(rc))
            break;
        const QString sqlState = fromWide(state, 5);
        const qsizetype shown = std::min<qsizetype>(length, static_cast<qsizetype>(message.size()) - 1);
        result.states.append(sqlState);
        lines.append(QStringLiteral("%1 (SQLSTATE %2)")
                         .arg(fromWideWritten(message.data(), shown).trimmed(), sqlState));
    }
    result.text = lines.join(QLatin1Char('\n'));
    return result;
}

} // namespace quelvane::odbc
