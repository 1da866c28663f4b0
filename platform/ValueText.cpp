#include "platform/ValueText.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace quelvane::valuetext {

namespace {

constexpr int kSignificantDigits = 15;
constexpr int kDecimalPlaces = 4;

// Adds one to the last digit of a string of decimal digits; returns true on a carry out of the
// first digit (all nines).
bool incrementDigits(QString& digits)
{
    for (qsizetype i = digits.size() - 1; i >= 0; --i) {
        if (digits[i] != QLatin1Char('9')) {
            digits[i] = QChar(digits[i].unicode() + 1);
            return false;
        }
        digits[i] = QLatin1Char('0');
    }
    return true;
}

bool isAsciiDigit(QChar c)
{
    return c >= QLatin1Char('0') && c <= QLatin1Char('9');
}

} // namespace

QString fromInteger(std::int64_t value)
{
    return QString::number(value);
}

QString fromUnsigned(std::uint64_t value)
{
    return QString::number(value);
}

QString fromDouble(double value, const RegionalFormats& formats)
{
    if (std::isnan(value))
        return QStringLiteral("NAN");
    if (std::isinf(value))
        return value < 0 ? QStringLiteral("-INF") : QStringLiteral("INF");
    if (value == 0)
        return QStringLiteral("0");

    // "%.14e" rounds to 15 significant digits; its exponent is that of the rounded value, so
    // 999999999999999.9 is taken as 1E15 as it is shown.
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%.*e", kSignificantDigits - 1, std::fabs(value));
    const char* exponentMark = std::strchr(buffer, 'e');
    const int exponent = std::atoi(exponentMark + 1);
    QString digits;
    for (const char* p = buffer; p != exponentMark; ++p) {
        if (*p >= '0' && *p <= '9')
            digits.append(QLatin1Char(*p));
    }
    while (digits.size() > 1 && digits.endsWith(QLatin1Char('0')))
        digits.chop(1);

    QString text;
    if (value < 0)
        text.append(QLatin1Char('-'));
    if (exponent < -4 || exponent >= kSignificantDigits) {
        text.append(digits.at(0));
        if (digits.size() > 1) {
            text.append(formats.decimalSeparator);
            text.append(QStringView(digits).mid(1));
        }
        text.append(QLatin1Char('E'));
        text.append(QString::number(exponent));
    } else if (exponent < 0) {
        text.append(QLatin1Char('0'));
        text.append(formats.decimalSeparator);
        text.append(QString(-exponent - 1, QLatin1Char('0')));
        text.append(digits);
    } else {
        const qsizetype integerDigits = exponent + 1;
        if (digits.size() <= integerDigits) {
            text.append(digits);
            text.append(QString(integerDigits - digits.size(), QLatin1Char('0')));
        } else {
            text.append(QStringView(digits).left(integerDigits));
            text.append(formats.decimalSeparator);
            text.append(QStringView(digits).mid(integerDigits));
        }
    }
    return text;
}

QString fromDecimalText(const QString& decimal, const RegionalFormats& formats)
{
    const QString text = decimal.trimmed();
    qsizetype pos = 0;
    bool negative = false;
    if (pos < text.size() && (text[pos] == QLatin1Char('-') || text[pos] == QLatin1Char('+'))) {
        negative = text[pos] == QLatin1Char('-');
        ++pos;
    }
    QString integerPart;
    while (pos < text.size() && isAsciiDigit(text[pos]))
        integerPart.append(text[pos++]);
    QString fraction;
    if (pos < text.size() && text[pos] == QLatin1Char('.')) {
        ++pos;
        while (pos < text.size() && isAsciiDigit(text[pos]))
            fraction.append(text[pos++]);
    }
    if (pos != text.size() || (integerPart.isEmpty() && fraction.isEmpty()))
        return {};

    // Half away from zero: the magnitude is rounded, the sign put back afterwards.
    const bool roundUp = fraction.size() > kDecimalPlaces && fraction[kDecimalPlaces] >= QLatin1Char('5');
    fraction.truncate(kDecimalPlaces);
    if (roundUp) {
        fraction = fraction.leftJustified(kDecimalPlaces, QLatin1Char('0'));
        if (incrementDigits(fraction) && incrementDigits(integerPart))
            integerPart.prepend(QLatin1Char('1'));
    }
    while (fraction.endsWith(QLatin1Char('0')))
        fraction.chop(1);
    qsizetype leadingZeros = 0;
    while (leadingZeros < integerPart.size() - 1 && integerPart[leadingZeros] == QLatin1Char('0'))
        ++leadingZeros;
    integerPart.remove(0, leadingZeros);
    if (integerPart.isEmpty())
        integerPart = QStringLiteral("0");

    QString result;
    if (negative && !(integerPart == QLatin1String("0") && fraction.isEmpty()))
        result.append(QLatin1Char('-'));
    result.append(integerPart);
    if (!fraction.isEmpty()) {
        result.append(formats.decimalSeparator);
        result.append(fraction);
    }
    return result;
}

QString fromBool(bool value)
{
    return value ? QStringLiteral("True") : QStringLiteral("False");
}

QString fromDate(const QDate& date, const RegionalFormats& formats)
{
    return formats.formatDate(date);
}

QString fromTime(const QTime& time, const RegionalFormats& formats)
{
    return formats.formatTime(time);
}

QString fromDateTime(const QDateTime& dateTime, const RegionalFormats& formats)
{
    return formats.formatDateTime(dateTime);
}

QString trimControl(const QString& text)
{
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && text[begin].unicode() <= 32)
        ++begin;
    while (end > begin && text[end - 1].unicode() <= 32)
        --end;
    return text.mid(begin, end - begin);
}

} // namespace quelvane::valuetext
