#include "data/ValueText.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <QVarLengthArray>

namespace quelvane::valuetext {

namespace {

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

// "HH:MM[:SS[.fff...]]" at text[at] up to `length`.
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

// Where a zone offset ("Z", "+00", "-05:30", "+0530") ends the time part that starts at text[at];
// `length` when there is none.
int zoneStart(const char* text, int length, int at)
{
    for (int i = at; i < length; ++i) {
        if (text[i] == 'Z' && i + 1 == length)
            return i;
        if (text[i] != '+' && text[i] != '-')
            continue;
        const int rest = length - i - 1;
        const bool hours = digitsAt(text, length, i + 1, 2) >= 0;
        if (hours && (rest == 2 || (rest == 4 && digitsAt(text, length, i + 3, 2) >= 0) ||
                      (rest == 5 && text[i + 3] == ':' && digitsAt(text, length, i + 4, 2) >= 0)))
            return i;
        return -1;
    }
    return length;
}

constexpr int SignificantDigits = 15;
constexpr int DecimalPlaces = 4;

template <typename Integer>
void appendDigits(QString& out, Integer value)
{
    char buffer[24];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    const qsizetype length = result.ptr - buffer;
    const qsizetype at = out.size();
    out.resize(at + length);
    char16_t* text = reinterpret_cast<char16_t*>(out.data()) + at;
    for (qsizetype i = 0; i < length; ++i)
        text[i] = static_cast<char16_t>(buffer[i]);
}

void appendUtf16(QString& out, const char16_t* text, qsizetype length)
{
    out.append(reinterpret_cast<const QChar*>(text), length);
}

// False where the text is null: a format that cannot write the value.
bool appendShown(QString& out, const QString& shown)
{
    out.append(shown);
    return !shown.isNull();
}

} // namespace

std::optional<IsoTemporal> parseIsoTemporal(const char* text, int length, bool zoneAllowed)
{
    IsoTemporal value;
    if (length >= 5 && text[2] == ':') {
        const int end = zoneAllowed ? zoneStart(text, length, 0) : length;
        if (end < 0 || !parseIsoTime(text, end, 0, value.time))
            return std::nullopt;
        return value;
    }
    if (length < 10 || text[4] != '-' || text[7] != '-')
        return std::nullopt;
    const int year = digitsAt(text, length, 0, 4);
    const int month = digitsAt(text, length, 5, 2);
    const int day = digitsAt(text, length, 8, 2);
    if (year < 1 || month < 0 || day < 0)
        return std::nullopt;
    value.date = QDate(year, month, day);
    if (!value.date.isValid())
        return std::nullopt;
    if (length == 10)
        return value;
    const int end = zoneAllowed ? zoneStart(text, length, 11) : length;
    if ((text[10] != ' ' && text[10] != 'T') || end < 0 || !parseIsoTime(text, end, 11, value.time))
        return std::nullopt;
    return value;
}

void appendInteger(QString& out, std::int64_t value)
{
    appendDigits(out, value);
}

void appendUnsigned(QString& out, std::uint64_t value)
{
    appendDigits(out, value);
}

namespace {

// Writes a value's significant digits in the general format: the exponent form below 1E-4 and
// from 1E15, else the plain form.
void appendGeneral(QString& out, bool negative, const char* digits, int count, int exponent,
                   const RegionalFormats& formats)
{
    while (count > 1 && digits[count - 1] == '0')
        --count;
    char16_t text[64];
    int length = 0;
    const char16_t separator = formats.decimalSeparator.unicode();
    auto putDigits = [&](int from, int to) {
        for (int i = from; i < to; ++i)
            text[length++] = static_cast<char16_t>(digits[i]);
    };
    if (negative)
        text[length++] = u'-';
    if (exponent < -4 || exponent >= SignificantDigits) {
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
        for (int i = 0; i < -exponent - 1; ++i)
            text[length++] = u'0';
        putDigits(0, count);
    } else {
        const int integerDigits = exponent + 1;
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
    appendUtf16(out, text, length);
}

// The digits and exponent of a scientific text ("1.2345e-05"), at most `limit` digits.
int scientificDigits(const char* begin, const char* end, char* digits, int limit, int& exponent)
{
    const char* exponentMark = std::find(begin, end, 'e');
    const char* exponentText = exponentMark + 1;
    if (exponentText < end && *exponentText == '+')
        ++exponentText;
    exponent = 0;
    std::from_chars(exponentText, end, exponent);
    int count = 0;
    for (const char* p = begin; p != exponentMark && count < limit; ++p) {
        if (*p >= '0' && *p <= '9')
            digits[count++] = *p;
    }
    return count;
}

// False, with `out` as it was, for a value the general format writes as a word or "0".
template <typename Real>
bool appendSpecial(QString& out, Real value)
{
    if (!std::isnan(value) && !std::isinf(value) && value != 0)
        return false;
    out.append(std::isnan(value) ? QLatin1String("NAN")
               : value == 0      ? QLatin1String("0")
               : value < 0       ? QLatin1String("-INF")
                                 : QLatin1String("INF"));
    return true;
}

// The general format with the shortest digits that read back as the same value: at most 9 for a
// single, 17 for a double.
template <typename Real>
void appendShortest(QString& out, Real value, const RegionalFormats& formats)
{
    char buffer[32];
    const auto printed =
        std::to_chars(buffer, buffer + sizeof buffer, std::fabs(value), std::chars_format::scientific);
    char digits[24];
    int exponent = 0;
    const int count = scientificDigits(buffer, printed.ptr, digits, 24, exponent);
    appendGeneral(out, value < 0, digits, count, exponent, formats);
}

} // namespace

void appendDouble(QString& out, double value, const RegionalFormats& formats)
{
    if (appendSpecial(out, value))
        return;
    // Machines take every digit the value has.
    if (formats.forMachines) {
        appendShortest(out, value, formats);
        return;
    }
    // Rounded to 15 significant digits as "%.14e" does; the exponent is that of the rounded
    // value, so 999999999999999.9 is taken as 1E15 as it is shown. The text is built in a fixed
    // buffer: this runs for every floating-point cell of a result.
    char buffer[64];
    const auto printed = std::to_chars(buffer, buffer + sizeof buffer, std::fabs(value),
                                       std::chars_format::scientific, SignificantDigits - 1);
    char digits[SignificantDigits + 1];
    int exponent = 0;
    const int count = scientificDigits(buffer, printed.ptr, digits, SignificantDigits, exponent);
    appendGeneral(out, value < 0, digits, count, exponent, formats);
}

void appendSingle(QString& out, float value, const RegionalFormats& formats)
{
    if (!appendSpecial(out, value))
        appendShortest(out, value, formats);
}

namespace {

// Adds one to the last digit of a run of decimal digits; true on a carry out of the first digit.
bool incrementDigits(char16_t* digits, qsizetype count)
{
    for (qsizetype i = count - 1; i >= 0; --i) {
        if (digits[i] != u'9') {
            ++digits[i];
            return false;
        }
        digits[i] = u'0';
    }
    return true;
}

// A decimal for machines: every digit of its value, in JSON's form, which has no "+", no leading
// zero and no point without digits after it. Trailing zeros go, as in the grid, so that one value
// is one text whichever engine holds it (SQLite keeps 125000.50 as 125000.5); zero has no sign.
template <typename Char>
bool appendMachineDecimal(QString& out, bool negative, const Char* integerBegin, const Char* integerEnd,
                          const Char* fractionBegin, const Char* fractionEnd)
{
    while (integerEnd - integerBegin > 1 && *integerBegin == Char('0'))
        ++integerBegin;
    while (fractionEnd != fractionBegin && fractionEnd[-1] == Char('0'))
        --fractionEnd;
    const bool zero = std::all_of(integerBegin, integerEnd, [](Char c) { return c == Char('0'); }) &&
                      std::all_of(fractionBegin, fractionEnd, [](Char c) { return c == Char('0'); });
    QVarLengthArray<char16_t, 80> text;
    if (negative && !zero)
        text.append(u'-');
    if (integerBegin == integerEnd)
        text.append(u'0');
    for (const Char* p = integerBegin; p != integerEnd; ++p)
        text.append(static_cast<char16_t>(*p));
    if (fractionBegin != fractionEnd) {
        text.append(u'.');
        for (const Char* p = fractionBegin; p != fractionEnd; ++p)
            text.append(static_cast<char16_t>(*p));
    }
    appendUtf16(out, text.data(), text.size());
    return true;
}

// The decimal rules over a text already trimmed, in fixed buffers: this runs for every decimal
// cell of a result.
template <typename Char>
bool appendDecimalChars(QString& out, const Char* pos, const Char* end, const RegionalFormats& formats)
{
    auto isDigit = [](Char c) { return c >= Char('0') && c <= Char('9'); };
    bool negative = false;
    if (pos < end && (*pos == Char('-') || *pos == Char('+'))) {
        negative = *pos == Char('-');
        ++pos;
    }
    const Char* integerBegin = pos;
    while (pos < end && isDigit(*pos))
        ++pos;
    const Char* integerEnd = pos;
    const Char* fractionBegin = pos;
    const Char* fractionEnd = pos;
    if (pos < end && *pos == Char('.')) {
        fractionBegin = ++pos;
        while (pos < end && isDigit(*pos))
            ++pos;
        fractionEnd = pos;
    }
    if (pos != end || (integerBegin == integerEnd && fractionBegin == fractionEnd))
        return false;
    if (formats.forMachines)
        return appendMachineDecimal(out, negative, integerBegin, integerEnd, fractionBegin, fractionEnd);

    // One spare place in front, for a carry out of the first digit.
    QVarLengthArray<char16_t, 64> integer(integerEnd - integerBegin + 1);
    integer[0] = u'0';
    for (qsizetype i = 0; i < integerEnd - integerBegin; ++i)
        integer[i + 1] = static_cast<char16_t>(integerBegin[i]);
    char16_t fraction[DecimalPlaces];
    qsizetype fractionLength = std::min<qsizetype>(fractionEnd - fractionBegin, DecimalPlaces);
    for (qsizetype i = 0; i < fractionLength; ++i)
        fraction[i] = static_cast<char16_t>(fractionBegin[i]);

    // Half away from zero: the magnitude is rounded, the sign put back afterwards.
    qsizetype integerStart = 1;
    if (fractionEnd - fractionBegin > DecimalPlaces && fractionBegin[DecimalPlaces] >= Char('5')) {
        for (; fractionLength < DecimalPlaces; ++fractionLength)
            fraction[fractionLength] = u'0';
        if (incrementDigits(fraction, DecimalPlaces) &&
            incrementDigits(integer.data() + 1, integer.size() - 1)) {
            integer[0] = u'1';
            integerStart = 0;
        }
    }
    while (fractionLength > 0 && fraction[fractionLength - 1] == u'0')
        --fractionLength;
    while (integerStart < integer.size() - 1 && integer[integerStart] == u'0')
        ++integerStart;
    // No integer digits at all reads as "0": the spare place holds it.
    if (integerStart == integer.size())
        integerStart = 0;
    const qsizetype integerLength = integer.size() - integerStart;
    const bool zero = integerLength == 1 && integer[integerStart] == u'0' && fractionLength == 0;

    QVarLengthArray<char16_t, 80> text;
    if (negative && !zero)
        text.append(u'-');
    text.append(integer.data() + integerStart, integerLength);
    if (fractionLength > 0) {
        text.append(formats.decimalSeparator.unicode());
        text.append(fraction, fractionLength);
    }
    appendUtf16(out, text.data(), text.size());
    return true;
}

} // namespace

bool appendDecimalText(QString& out, QStringView decimal, const RegionalFormats& formats)
{
    const QStringView text = decimal.trimmed();
    return appendDecimalChars(out, text.utf16(), text.utf16() + text.size(), formats);
}

bool appendDecimalText(QString& out, QLatin1String decimal, const RegionalFormats& formats)
{
    const QLatin1String text = decimal.trimmed();
    return appendDecimalChars(out, text.data(), text.data() + text.size(), formats);
}

void appendDecimalDouble(QString& out, double value, const RegionalFormats& formats)
{
    char buffer[400];
    const auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed);
    if (error == std::errc() &&
        appendDecimalText(out, QLatin1String(buffer, static_cast<int>(end - buffer)), formats))
        return;
    appendDouble(out, value, formats);
}

bool appendNumberText(QString& out, QStringView number, const RegionalFormats& formats)
{
    if (appendDecimalText(out, number, formats))
        return true;
    const QStringView text = number.trimmed();
    if (text.isEmpty() || text.size() > 64 ||
        (!text.contains(QLatin1Char('e')) && !text.contains(QLatin1Char('E'))))
        return false;
    char ascii[64];
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        const bool allowed =
            (c >= u'0' && c <= u'9') || c == u'.' || c == u'e' || c == u'E' || c == u'-' || c == u'+';
        if (!allowed)
            return false;
        ascii[i] = static_cast<char>(c);
    }
    const char* begin = ascii + (ascii[0] == '+' ? 1 : 0);
    const char* end = ascii + text.size();
    double value = 0;
    const auto [stop, error] = std::from_chars(begin, end, value);
    if (error != std::errc() || stop != end || !std::isfinite(value))
        return false;
    appendDecimalDouble(out, value, formats);
    return true;
}

namespace {

bool isDigit16(char16_t c)
{
    return c >= u'0' && c <= u'9';
}

// The characters that part a money text's digits: decimal points and thousands separators.
bool isMoneySeparator(char16_t c)
{
    return c == u'.' || c == u',' || c == u'\'' || c == u' ' || c == 0xA0 || c == 0x202F || c == 0x2009 ||
           c == 0x2019;
}

} // namespace

bool appendMoneyText(QString& out, QStringView money, const RegionalFormats& formats)
{
    qsizetype first = 0;
    while (first < money.size() && !isDigit16(money[first].unicode()))
        ++first;
    if (first == money.size())
        return false;
    qsizetype last = money.size() - 1;
    while (!isDigit16(money[last].unicode()))
        --last;
    bool negative = false;
    for (qsizetype i = 0; i < money.size(); ++i) {
        if (i == first)
            i = last;
        else if (money[i] == QLatin1Char('-') || money[i] == QChar(0x2212) || money[i] == QLatin1Char('('))
            negative = true;
    }

    // The digits' runs and the single characters between them.
    QVarLengthArray<QStringView, 16> runs;
    QVarLengthArray<char16_t, 16> separators;
    qsizetype start = first;
    for (qsizetype i = first; i <= last + 1; ++i) {
        if (i <= last && isDigit16(money[i].unicode()))
            continue;
        runs.append(money.sliced(start, i - start));
        if (i > last)
            break;
        if (!isMoneySeparator(money[i].unicode()) || !isDigit16(money[i + 1].unicode()))
            return false;
        separators.append(money[i].unicode());
        start = i + 1;
    }

    // The decimal point comes once, after every thousands separator, which all are the same. A
    // lone point or comma before three digits tells neither, and is not guessed at.
    qsizetype integerRuns = runs.size();
    if (!separators.isEmpty()) {
        const char16_t lastSeparator = separators.back();
        const bool pointLike = lastSeparator == u'.' || lastSeparator == u',';
        const bool allSame = std::all_of(separators.cbegin(), separators.cend(),
                                         [&](char16_t c) { return c == lastSeparator; });
        if (!allSame) {
            const bool groupsSame = std::all_of(separators.cbegin(), separators.cend() - 1,
                                                [&](char16_t c) { return c == separators.front(); });
            if (!pointLike || !groupsSame)
                return false;
            integerRuns = runs.size() - 1;
        } else if (pointLike && separators.size() == 1) {
            if (runs.back().size() == 3)
                return false;
            integerRuns = 1;
        }
    }
    for (qsizetype i = 1; i < integerRuns; ++i) {
        if (runs[i].size() != 3)
            return false;
    }
    if (integerRuns > 1 && runs[0].size() > 3)
        return false;

    QVarLengthArray<char16_t, 64> decimal;
    if (negative)
        decimal.append(u'-');
    for (qsizetype i = 0; i < integerRuns; ++i)
        decimal.append(runs[i].utf16(), runs[i].size());
    if (integerRuns < runs.size()) {
        decimal.append(u'.');
        decimal.append(runs.back().utf16(), runs.back().size());
    }
    return appendDecimalText(out, QStringView(decimal.data(), decimal.size()), formats);
}

void appendBool(QString& out, bool value, const RegionalFormats& formats)
{
    if (formats.forMachines)
        out.append(value ? QLatin1String("true") : QLatin1String("false"));
    else
        out.append(value ? QLatin1String("True") : QLatin1String("False"));
}

QString fromInteger(std::int64_t value)
{
    QString text;
    appendInteger(text, value);
    return text;
}

QString fromUnsigned(std::uint64_t value)
{
    QString text;
    appendUnsigned(text, value);
    return text;
}

QString fromDouble(double value, const RegionalFormats& formats)
{
    QString text;
    appendDouble(text, value, formats);
    return text;
}

QString fromDecimalText(const QString& decimal, const RegionalFormats& formats)
{
    QString text;
    if (!appendDecimalText(text, QStringView(decimal), formats))
        return {};
    return text;
}

QString fromDecimalText(QLatin1String decimal, const RegionalFormats& formats)
{
    QString text;
    if (!appendDecimalText(text, decimal, formats))
        return {};
    return text;
}

QString fromBool(bool value, const RegionalFormats& formats)
{
    QString text;
    appendBool(text, value, formats);
    return text;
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

bool appendDateTime(QString& out, const QDateTime& dateTime, const RegionalFormats& formats)
{
    return formats.appendDateTime(out, dateTime);
}

bool appendTemporal(QString& out, const IsoTemporal& value, const RegionalFormats& formats)
{
    if (value.date.isNull())
        return appendShown(out, fromTime(value.time, formats));
    if (value.time.isNull())
        return appendShown(out, fromDate(value.date, formats));
    return appendDateTime(out, QDateTime(value.date, value.time, Qt::UTC), formats);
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
