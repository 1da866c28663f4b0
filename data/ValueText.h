#pragma once

#include "platform/RegionalFormats.h"

#include <cstdint>
#include <optional>
#include <QDate>
#include <QString>
#include <QStringView>
#include <QTime>

namespace quelvane::valuetext {

// Text forms of database values as the grid and the report show them. The append forms write
// at the end of `out`, so that a whole result's texts can share one buffer.
void appendInteger(QString& out, std::int64_t value);
void appendUnsigned(QString& out, std::uint64_t value);
// General format: shortest form with at most 15 significant digits; exponent form below 1E-4 and
// from 1E15 ("1E15", "1.5E-5"); "INF", "-INF", "NAN". For machines, with as many digits as read
// back as the same value.
void appendDouble(QString& out, double value, const RegionalFormats& formats);
// A plain decimal text ("-12.345678", "1e3" is not accepted) rounded half away from zero to 4
// places, trailing zeros dropped, with the user's decimal separator; for machines not rounded:
// every digit of the value, with a point. False, with nothing appended, when the text is not a
// decimal number.
bool appendDecimalText(QString& out, QStringView decimal, const RegionalFormats& formats);
bool appendDecimalText(QString& out, QLatin1String decimal, const RegionalFormats& formats);
// A single-precision value in the general format, with the shortest digits that read back as
// the same single value ("0.1", not "0.100000001490116").
void appendSingle(QString& out, float value, const RegionalFormats& formats);
// A floating-point value of a decimal column: its shortest exact decimal text by the decimal rules.
void appendDecimalDouble(QString& out, double value, const RegionalFormats& formats);
// A decimal column's text as a driver that holds it as floating point writes it: a plain decimal
// or an exponent form ("-5.0e-05"), by the decimal rules. False, with nothing appended, for any
// other text.
bool appendNumberText(QString& out, QStringView number, const RegionalFormats& formats);
// A currency amount as a server writes it in its monetary locale ("-$1,234,567.89",
// "1.234,56 €", "(1 234,56 ₽)"), exactly, by the decimal rules. False, with nothing appended,
// for a text that does not tell its amount for sure: a lone point or comma before three digits
// may be a decimal point or a thousands separator.
bool appendMoneyText(QString& out, QStringView money, const RegionalFormats& formats);
// "True" and "False"; for machines "true" and "false".
void appendBool(QString& out, bool value, const RegionalFormats& formats);

QString fromInteger(std::int64_t value);
QString fromUnsigned(std::uint64_t value);
QString fromDouble(double value, const RegionalFormats& formats);
// A null QString when the text is not a decimal number.
QString fromDecimalText(const QString& decimal, const RegionalFormats& formats);
QString fromDecimalText(QLatin1String decimal, const RegionalFormats& formats);
QString fromBool(bool value, const RegionalFormats& formats);
QString fromDate(const QDate& date, const RegionalFormats& formats);
QString fromTime(const QTime& time, const RegionalFormats& formats);
QString fromDateTime(const QDateTime& dateTime, const RegionalFormats& formats);
// False, with nothing appended, where fromDateTime() gives a null QString.
bool appendDateTime(QString& out, const QDateTime& dateTime, const RegionalFormats& formats);

// A date, a time of day or both, read from an ISO text: "YYYY-MM-DD", "HH:MM[:SS[.fff...]]", or a
// date and a time joined by " " or "T". With `zoneAllowed` a zone offset may end the time ("Z",
// "+00", "-05:30") and is left out: the time is the one the text writes. Nothing for any other
// text, so a year beyond 9999 or before 1, an era ("BC"), "infinity" or a negative or 24-hour and
// longer time is never read as another value. A part that is absent is null.
struct IsoTemporal
{
    QDate date;
    QTime time;
};
std::optional<IsoTemporal> parseIsoTemporal(const char* text, int length, bool zoneAllowed);
// The value's shown form: its time, its date, or both. False, with nothing appended, where the
// user's format cannot write it.
bool appendTemporal(QString& out, const IsoTemporal& value, const RegionalFormats& formats);

// Leading and trailing characters of code 32 or less removed.
QString trimControl(const QString& text);

} // namespace quelvane::valuetext
