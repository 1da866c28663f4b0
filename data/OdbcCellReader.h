#pragma once

#include "data/OdbcValues.h"
#include "platform/RegionalFormats.h"

#include <QByteArray>
#include <QString>
#include <sql.h>
#include <sqlucode.h>

namespace quelvane::odbc {

// Reads the current row's cells by SQLGetData, long values in chunks.
class CellReader
{
public:
    CellReader(SQLHSTMT statement, const RegionalFormats& formats)
        : m_statement(statement), m_formats(formats)
    {
    }

    // Appends the cell's text to `out`; false when the driver could not convert the value, with
    // possibly part of it appended.
    bool read(const ColumnPlan& column, QString& out);
    // Whether the value last read was NULL.
    bool wasNull() const { return m_null; }

private:
    // A value that is never shown: only whether it is NULL, which shows empty.
    bool readNullOnly(SQLUSMALLINT column);
    // Chunks go straight to `out`: a text's own characters are its text.
    bool readWide(SQLUSMALLINT column, QString& out);
    bool readBytes(SQLUSMALLINT column, SQLSMALLINT cType, QByteArray& bytes, bool& isNull);

    SQLHSTMT m_statement;
    const RegionalFormats& m_formats;
    SQLWCHAR m_wide[2048];
    char m_bytes[4096];
    QByteArray m_value;
    QString m_text;
    bool m_null = false;
};

} // namespace quelvane::odbc
