#pragma once

#include "platform/RegionalFormats.h"

#include <QString>
#include <sql.h>
#include <sqlext.h>

// How a column's values are read from an ODBC driver and written as cell texts: pure, so that
// every rule can be tried without a driver.
namespace quelvane::odbc {

enum class ValueKind
{
    Unknown,
    Text,
    Integer,
    Unsigned,
    Bit,
    Single,
    Double,
    Decimal,
    DecimalText, // a decimal the driver hands as text or floating point, read as its text
    Money,       // a currency amount as the server writes it in its monetary locale
    Date,
    Time,
    Timestamp,
    Binary
};

// The kind of a column by its SQL type alone (ValueKind::Unknown for what is never shown).
ValueKind kindOfSqlType(SQLSMALLINT type);
bool isBooleanTypeName(const QString& name);
// Declared as a decimal, whatever SQL type the driver gives it, by the names native SQLite takes.
bool isDecimalTypeName(const QString& name);

struct ColumnPlan
{
    SQLUSMALLINT number = 0;
    ValueKind kind = ValueKind::Unknown;
    QString typeName;
    SQLULEN declaredSize = 0; // characters, digits or bytes; 0 when the driver does not know
};

// The C type each kind of value is read as, by SQLGetData and by bound columns alike.
SQLSMALLINT cTypeOf(ValueKind kind);
// Bytes of a fixed-size C value; 0 for the kinds of any length.
SQLLEN fixedSizeOf(ValueKind kind);
// Bytes of the terminating NUL the driver writes after character data.
SQLLEN terminatorOf(ValueKind kind);

// The text of a value from its C buffer, whichever way it was read: `bytes` bytes of the kind's C
// type, characters without their terminator. False when the value cannot be shown.
bool appendValueText(ValueKind kind, const char* data, SQLLEN bytes, const RegionalFormats& formats,
                     QString& out);

} // namespace quelvane::odbc
