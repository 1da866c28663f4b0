#pragma once

#include "data/Database.h"
#include "platform/RegionalFormats.h"

#include <QString>

namespace quelvane::pgvalue {

// How a column's values are shown, by the type's OID in the server's catalog. Types not named here
// are shown as the server's text, as psqlODBC shows them.
enum class Kind
{
    Text,
    Integer,
    Bool,
    Float,
    Numeric,
    Money,
    Date,
    Time,
    Timestamp,
    TimestampWithZone,
    Bytea,
    Uuid,
};

Kind kindOfType(unsigned int typeOid);
CellKind cellKindOf(Kind kind);

// The type's name in "Unsupported field type (...)", as psqlODBC names it.
QString typeNameOf(unsigned int typeOid);

// Appends the shown text of one value in the server's text form (DateStyle ISO, client encoding
// UTF-8). `moneyScale` is the number of the server's money fraction digits, -1 when unknown.
// False, with nothing of the value kept, when it cannot be shown truly.
bool appendValue(QString& out, Kind kind, const char* text, int length, int moneyScale,
                 const RegionalFormats& formats);

// The server's money text in whatever lc_monetary writes it ("-$1,234.56", "1.234,56 €",
// "(¥1,234)"), as a decimal by the currency rule. Its digits are the amount in minor units and
// `scale` of them are the fraction; the symbols around them are not read.
bool appendMoney(QString& out, const char* text, int length, int scale, const RegionalFormats& formats);

} // namespace quelvane::pgvalue
