/*
 * Turns values read from a database into the text shown to the user. Integers and booleans come
 * out the same everywhere, while numbers with a fraction take the decimal separator from the
 * RegionalFormats passed in, and dates and times are formatted by that object. Doubles are rounded
 * through their scientific form, but decimal text is rounded digit by digit as a string, so it
 * never passes through binary floating point. The functions don't depend on each other, and the
 * only shared state is a table of small integer texts that isn't changed once built.
 */
#include "platform/ValueText.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>

namespace quelvane::valuetext {

namespace {

constexpr int kSignificantDigits = 15;
constexpr int kDecimalPlaces = 4;

// Adds one to the last digit of a string of decimal digits; returns true on a carry out of the
// first digit (all nines).
bool incrementDigits(QString& digits)
{
    // Nines become zeros and carry to the left: "1299" ends as "1300" with false, "9999" as "0000"
    // with true. An empty string also returns true, which lets ".99996" gain an integer part.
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
    // Status codes, flags and counts repeat on every row: their texts are made once and shared.
    constexpr int SharedLimit = 1024;
    // Built on the first call, under the language's guard for static locals, so concurrent first
    // calls are safe. Returned copies share the string data.
    static const std::array<QString, SharedLimit> shared = [] {
        std::array<QString, SharedLimit> texts;
        for (int i = 0; i < SharedLimit; ++i)
            texts[static_cast<std::size_t>(i)] = QString::number(i);
        return texts;
    }();
    if (value >= 0 && value < SharedLimit)
        return shared[static_cast<std::size_t>(value)];
    // The longest 64-bit value takes 20 characters, sign included. to_chars writes no terminator,
    // so the length comes from result.ptr.
    char buffer[24];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    return QString::fromLatin1(buffer, static_cast<qsizetype>(result.ptr - buffer));
}

QString fromUnsigned(std::uint64_t value)
{
    char buffer[24];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    return QString::fromLatin1(buffer, static_cast<qsizetype>(result.ptr - buffer));
}

QString fromDouble(double value, const RegionalFormats& formats)
{
    if (std::isnan(value))
        return QStringLiteral("NAN");
    if (std::isinf(value))
        return value < 0 ? QStringLiteral("-INF") : QStringLiteral("INF");
    // Negative zero compares equal too, so it never shows as "-0".
    if (value == 0)
        return QStringLiteral("0");

    // Rounded to 15 significant digits as "%.14e" does; the exponent is that of the rounded
    // value, so 999999999999999.9 is taken as 1E15 as it is shown. The text is built in a fixed
    // buffer: this runs for every floating-point cell of a result.
    char buffer[64];
    // The precision counts digits after the point, hence one less than the significant digits.
    // 1234.5 gives "1.23450000000000e+03"; the sign is put back later.
    const auto printed = std::to_chars(buffer, buffer + sizeof buffer, std::fabs(value),
                                       std::chars_format::scientific, kSignificantDigits - 1);
    const char* exponentMark = std::find(buffer, printed.ptr, 'e');
    const char* exponentText = exponentMark + 1;
    // from_chars rejects a leading plus, which would leave the exponent at 0.
    if (exponentText < printed.ptr && *exponentText == '+')
        ++exponentText;
    int exponent = 0;
    std::from_chars(exponentText, printed.ptr, exponent);
    char digits[kSignificantDigits + 1];
    int count = 0;
    for (const char* p = buffer; p != exponentMark && count < kSignificantDigits; ++p) {
        if (*p >= '0' && *p <= '9')
            digits[count++] = *p;
    }
    // For 1234.5 this leaves the digits 12345 with exponent 3. One digit is always kept.
    while (count > 1 && digits[count - 1] == '0')
        --count;

    char16_t text[64];
    int length = 0;
    const char16_t separator = formats.decimalSeparator.unicode();
    auto putDigits = [&](int from, int to) {
        for (int i = from; i < to; ++i)
            text[length++] = static_cast<char16_t>(digits[i]);
    };
    if (value < 0)
        text[length++] = u'-';
    // Tested on the rounded exponent: 0.0001 has -4 and stays in fixed form, 1E15 has 15 and does
    // not.
    if (exponent < -4 || exponent >= kSignificantDigits) {
        putDigits(0, 1);
        if (count > 1) {
            text[length++] = separator;
            putDigits(1, count);
        }
        text[length++] = u'E';
        char exponentDigits[8];
        const auto written = std::to_chars(exponentDigits, exponentDigits + sizeof exponentDigits, exponent);
        for (const char* p = exponentDigits; p != written.ptr; ++p)
            text[length++] = static_cast<char16_t>(*p);
    } else if (exponent < 0) {
        text[length++] = u'0';
        text[length++] = separator;
        // The exponent counts the place of the first digit: 0.00015 has -4, so three zeros precede
        // 15.
        for (int i = 0; i < -exponent - 1; ++i)
            text[length++] = u'0';
        putDigits(0, count);
    } else {
        const int integerDigits = exponent + 1;
        // Trailing zeros dropped above may belong to the integer part: 1200 arrives as 12 with
        // exponent 3 and gets two zeros back.
        if (count <= integerDigits) {
            putDigits(0, count);
            for (int i = count; i < integerDigits; ++i)
                text[length++] = u'0';
        } else {
            putDigits(0, integerDigits);
            text[length++] = separator;
            putDigits(integerDigits, count);
        }
    }
    return QString(reinterpret_cast<const QChar*>(text), length);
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
    // Anything left over, such as an exponent or a second point, rejects the whole text. ".5" and
    // "5." pass, since one side of the point is enough.
    if (pos != text.size() || (integerPart.isEmpty() && fraction.isEmpty()))
        return {};

    // Half away from zero: the magnitude is rounded, the sign put back afterwards.
    const bool roundUp = fraction.size() > kDecimalPlaces && fraction[kDecimalPlaces] >= QLatin1Char('5');
    fraction.truncate(kDecimalPlaces);
    if (roundUp) {
        fraction = fraction.leftJustified(kDecimalPlaces, QLatin1Char('0'));
        // The integer part is touched only when the fraction carries out: 9.99996 turns "9999"
        // into "0000", then "9" into "0", and the prepended 1 makes "10".
        if (incrementDigits(fraction) && incrementDigits(integerPart))
            integerPart.prepend(QLatin1Char('1'));
    }
    while (fraction.endsWith(QLatin1Char('0')))
        fraction.chop(1);
    qsizetype leadingZeros = 0;
    // The last digit is kept, so "000" becomes "0". The size is signed, so an empty integer part
    // gives -1 and the loop is skipped.
    while (leadingZeros < integerPart.size() - 1 && integerPart[leadingZeros] == QLatin1Char('0'))
        ++leadingZeros;
    integerPart.remove(0, leadingZeros);
    if (integerPart.isEmpty())
        integerPart = QStringLiteral("0");

    QString result;
    // Checked after rounding, so "-0.00001" gives "0" without a minus.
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
    // Compares codes instead of using trimmed(), which would also strip a no-break space (160).
    // Text made up only of such characters ends with begin equal to end and gives an empty result.
    while (begin < end && text[begin].unicode() <= 32)
        ++begin;
    while (end > begin && text[end - 1].unicode() <= 32)
        --end;
    return text.mid(begin, end - begin);
}

} // namespace quelvane::valuetext
