#pragma once

#include "platform/RegionalFormats.h"

#include <cstdint>
#include <QString>

namespace quelvane::valuetext {

// Text forms of database values as the grid and the report show them.
QString fromInteger(std::int64_t value);
QString fromUnsigned(std::uint64_t value);
// General format: shortest form with at most 15 significant digits; exponent form below 1E-4 and
// from 1E15 ("1E15", "1.5E-5"); "INF", "-INF", "NAN".
QString fromDouble(double value, const RegionalFormats& formats);
// A plain decimal text ("-12.345678", "1e3" is not accepted) rounded half away from zero to 4
// places, trailing zeros dropped, with the user's decimal separator. Returns a null QString when
// the text is not a decimal number.
QString fromDecimalText(const QString& decimal, const RegionalFormats& formats);
QString fromDecimalText(QLatin1String decimal, const RegionalFormats& formats);
QString fromBool(bool value);
QString fromDate(const QDate& date, const RegionalFormats& formats);
QString fromTime(const QTime& time, const RegionalFormats& formats);
QString fromDateTime(const QDateTime& dateTime, const RegionalFormats& formats);

// Leading and trailing characters of code 32 or less removed.
QString trimControl(const QString& text);

} // namespace quelvane::valuetext
