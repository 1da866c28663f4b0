#include "data/PostgresValues.h"

#include "data/ValueText.h"
#include "platform/TextCodec.h"

#include <charconv>
#include <QByteArray>
#include <QVarLengthArray>

namespace quelvane::pgvalue {

namespace {

// OIDs of the built-in types (the server's pg_type.dat); they never change. In a namespace of their
// own so that `oid::Bool` and `Kind::Bool` read apart.
namespace oid {
enum : unsigned int
{
    Bool = 16,
    Bytea = 17,
    Int8 = 20,
    Int2 = 21,
    Int4 = 23,
    Oid = 26,
    Float4 = 700,
    Float8 = 701,
    Money = 790,
    Date = 1082,
    Time = 1083,
    Timestamp = 1114,
    TimestampTz = 1184,
    Numeric = 1700,
    Uuid = 2950,
};
} // namespace oid

// Longest text a date or time of the ISO style takes, with room for what then fails.
constexpr int TemporalChars = 64;

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

void appendText(QString& out, const char* text, int length)
{
    if (isAscii(text, length))
        out.append(QLatin1String(text, length));
    else
        out.append(QString::fromUtf8(text, length));
}

// NaN and the infinities of a numeric, shown as a floating-point value's are.
bool appendSpecialNumeric(QString& out, const char* text, int length)
{
    const QLatin1String value(text, length);
    if (value == QLatin1String("NaN"))
        out.append(QLatin1String("NAN"));
    else if (value == QLatin1String("Infinity"))
        out.append(QLatin1String("INF"));
    else if (value == QLatin1String("-Infinity"))
        out.append(QLatin1String("-INF"));
    else
        return false;
    return true;
}

bool appendFloat(QString& out, const char* text, int length, const RegionalFormats& formats)
{
    // The server writes the shortest text that reads back as the same value (extra_float_digits
    // above 0), so reading it as a double gives the value itself; a float4 is shown as its
    // shortest text reads as a double, as psqlODBC reads it.
    double value = 0;
    const auto [end, error] = std::from_chars(text, text + length, value);
    if (error != std::errc() || end != text + length)
        return false;
    valuetext::appendDouble(out, value, formats);
    return true;
}

bool appendTemporal(QString& out, const char* text, int length, bool zoneAllowed,
                    const RegionalFormats& formats)
{
    if (length > TemporalChars)
        return false;
    // "infinity", an era ("BC") and years past 9999 are not read, so they fail their cell.
    const std::optional<valuetext::IsoTemporal> value =
        valuetext::parseIsoTemporal(text, length, zoneAllowed);
    if (!value)
        return false;
    // A value that its format cannot write is shown empty, as on the other roads.
    valuetext::appendTemporal(out, *value, formats);
    return true;
}

} // namespace

Kind kindOfType(unsigned int typeOid)
{
    switch (typeOid) {
    case oid::Bool:
        return Kind::Bool;
    case oid::Int2:
    case oid::Int4:
    case oid::Int8:
    case oid::Oid:
        return Kind::Integer;
    case oid::Float4:
    case oid::Float8:
        return Kind::Float;
    case oid::Numeric:
        return Kind::Numeric;
    case oid::Money:
        return Kind::Money;
    case oid::Date:
        return Kind::Date;
    case oid::Time:
        return Kind::Time;
    case oid::Timestamp:
        return Kind::Timestamp;
    case oid::TimestampTz:
        return Kind::TimestampWithZone;
    case oid::Bytea:
        return Kind::Bytea;
    case oid::Uuid:
        return Kind::Uuid;
    default:
        return Kind::Text;
    }
}

QString typeNameOf(unsigned int typeOid)
{
    switch (typeOid) {
    case oid::Bool:
        return QStringLiteral("bool");
    case oid::Int2:
        return QStringLiteral("int2");
    case oid::Int4:
        return QStringLiteral("int4");
    case oid::Int8:
        return QStringLiteral("int8");
    case oid::Oid:
        return QStringLiteral("oid");
    case oid::Float4:
        return QStringLiteral("float4");
    case oid::Float8:
        return QStringLiteral("float8");
    case oid::Numeric:
        return QStringLiteral("numeric");
    case oid::Money:
        return QStringLiteral("money");
    case oid::Date:
        return QStringLiteral("date");
    case oid::Time:
        return QStringLiteral("time");
    case oid::Timestamp:
        return QStringLiteral("timestamp without time zone");
    case oid::TimestampTz:
        return QStringLiteral("timestamptz");
    case oid::Bytea:
        return QStringLiteral("bytea");
    case oid::Uuid:
        return QStringLiteral("uuid");
    default:
        return QString::number(typeOid);
    }
}

bool appendMoney(QString& out, const char* text, int length, int scale, const RegionalFormats& formats)
{
    if (scale < 0)
        return false;
    // The server writes a negative amount with its locale's sign or in parentheses.
    bool negative = false;
    QVarLengthArray<char, 48> decimal;
    decimal.append('-');
    for (int i = 0; i < length; ++i) {
        if (isDigit(text[i]))
            decimal.append(text[i]);
        else if (text[i] == '-' || text[i] == '(')
            negative = true;
    }
    const int digits = static_cast<int>(decimal.size()) - 1;
    if (digits == 0)
        return false;
    if (scale > 0) {
        // Room for the point, and for leading zeros where the amount has fewer digits.
        while (static_cast<int>(decimal.size()) - 1 <= scale)
            decimal.insert(1, '0');
        decimal.insert(decimal.size() - scale, '.');
    }
    const char* begin = negative ? decimal.data() : decimal.data() + 1;
    return valuetext::appendDecimalText(out, QLatin1String(begin, decimal.data() + decimal.size()), formats);
}

CellKind cellKindOf(Kind kind)
{
    switch (kind) {
    case Kind::Integer:
    case Kind::Float:
    case Kind::Numeric:
    case Kind::Money:
        return CellKind::Number;
    case Kind::Bool:
        return CellKind::Boolean;
    default:
        return CellKind::Text;
    }
}

bool appendValue(QString& out, Kind kind, const char* text, int length, int moneyScale,
                 const RegionalFormats& formats)
{
    switch (kind) {
    case Kind::Text:
        appendText(out, text, length);
        return true;
    case Kind::Integer:
        out.append(QLatin1String(text, length));
        return true;
    case Kind::Bool:
        valuetext::appendBool(out, length > 0 && text[0] == 't', formats);
        return true;
    case Kind::Float:
        return appendFloat(out, text, length, formats);
    case Kind::Numeric:
        return valuetext::appendDecimalText(out, QLatin1String(text, length), formats) ||
               appendSpecialNumeric(out, text, length);
    case Kind::Money:
        return appendMoney(out, text, length, moneyScale, formats);
    case Kind::Date:
    case Kind::Time:
    case Kind::Timestamp:
        return appendTemporal(out, text, length, false, formats);
    case Kind::TimestampWithZone:
        return appendTemporal(out, text, length, true, formats);
    case Kind::Bytea:
        // Bytes are never shown as a text that happens to hold the same letters.
        return false;
    case Kind::Uuid:
        // As psqlODBC writes a GUID.
        for (int i = 0; i < length; ++i)
            out.append(
                QLatin1Char(text[i] >= 'a' && text[i] <= 'f' ? static_cast<char>(text[i] - 32) : text[i]));
        return true;
    }
    return false;
}

} // namespace quelvane::pgvalue
