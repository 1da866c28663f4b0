#include "platform/RegionalFormats.h"

#include <clocale>
#include <cstdlib>
#include <ctime>
#include <cwchar>
#include <iterator>
#include <langinfo.h>
#include <QByteArray>
#include <vector>

namespace quelvane {

namespace {

// nl_langinfo answers in the locale's multibyte charset, which need not be UTF-8.
QString fromLocaleMultibyte(const char* text)
{
    if (!text || !*text)
        return {};
    std::mbstate_t state{};
    const char* source = text;
    const std::size_t length = std::mbsrtowcs(nullptr, &source, 0, &state);
    if (length == static_cast<std::size_t>(-1))
        return QString::fromLatin1(text);
    std::vector<wchar_t> wide(length + 1);
    source = text;
    state = std::mbstate_t{};
    std::mbsrtowcs(wide.data(), &source, wide.size(), &state);
    return QString::fromWCharArray(wide.data(), static_cast<qsizetype>(length));
}

// Date and time fields as the numeric conversions show them.
struct NumericParts
{
    int year = 1970;
    int month = 1;
    int day = 1;
    int hour = 0;
    int minute = 0;
    int second = 0;
};

// As tmFrom() fills them, without the weekday and day of the year no numeric conversion needs.
NumericParts dateParts(const QDate& date)
{
    NumericParts parts;
    if (date.isValid())
        date.getDate(&parts.year, &parts.month, &parts.day);
    return parts;
}

NumericParts timeParts(const QTime& time)
{
    NumericParts parts;
    if (time.isValid()) {
        parts.hour = time.hour();
        parts.minute = time.minute();
        parts.second = time.second();
    }
    return parts;
}

// Years that a two-digit field reads back as themselves, by the C library's own rule for %y
// (69 to 99 are 1969 to 1999, 00 to 68 are 2000 to 2068); any other year is written whole.
bool twoDigitsTell(int year)
{
    return year >= 1969 && year <= 2068;
}

// Years that a year field writes, with four digits: as many as the texts read back.
bool writableYear(int year)
{
    return year >= 1 && year <= 9999;
}

// The numeric conversions, whose output no locale changes, written directly: wcsftime costs more
// than all the rest of a date cell. False, with nothing kept, for a pattern with anything else.
bool writeNumeric(QStringView pattern, const NumericParts& tm, char16_t* out, qsizetype capacity,
                  qsizetype& length)
{
    const int year = tm.year;
    auto put2 = [&](int value) {
        out[length++] = static_cast<char16_t>(u'0' + value / 10 % 10);
        out[length++] = static_cast<char16_t>(u'0' + value % 10);
    };
    auto putYear = [&] {
        put2(year / 100);
        put2(year % 100);
    };
    auto putShortYear = [&] {
        if (twoDigitsTell(year))
            put2(year % 100);
        else
            putYear();
    };
    for (qsizetype i = 0; i < pattern.size(); ++i) {
        if (length + 12 > capacity)
            return false;
        const char16_t c = pattern[i].unicode();
        if (c != u'%') {
            out[length++] = c;
            continue;
        }
        if (++i >= pattern.size())
            return false;
        const char16_t conversion = pattern[i].unicode();
        // Years beyond four digits are left to the C library's own rules.
        if ((conversion == u'y' || conversion == u'Y' || conversion == u'D' || conversion == u'F') &&
            !writableYear(year))
            return false;
        switch (conversion) {
        case u'd':
            put2(tm.day);
            break;
        case u'm':
            put2(tm.month);
            break;
        case u'y':
            putShortYear();
            break;
        case u'Y':
            putYear();
            break;
        case u'D': // %m/%d/%y
            put2(tm.month);
            out[length++] = u'/';
            put2(tm.day);
            out[length++] = u'/';
            putShortYear();
            break;
        case u'F': // %Y-%m-%d
            putYear();
            out[length++] = u'-';
            put2(tm.month);
            out[length++] = u'-';
            put2(tm.day);
            break;
        case u'T': // %H:%M:%S
            put2(tm.hour);
            out[length++] = u':';
            put2(tm.minute);
            out[length++] = u':';
            put2(tm.second);
            break;
        case u'R': // %H:%M
            put2(tm.hour);
            out[length++] = u':';
            put2(tm.minute);
            break;
        case u'%':
            out[length++] = u'%';
            break;
        default:
            return false;
        }
    }
    return true;
}

// The pattern with its plain year fields written out, for the C library, which writes a year
// below 1000 with fewer digits and a two-digit year whatever the century.
QString withYearWritten(const QString& pattern, int year)
{
    if (!writableYear(year))
        return pattern;
    const QString full = QStringLiteral("%1").arg(year, 4, 10, QLatin1Char('0'));
    const QString shortYear = twoDigitsTell(year) ? full.right(2) : full;
    QString out;
    out.reserve(pattern.size() + 8);
    for (qsizetype i = 0; i < pattern.size(); ++i) {
        if (pattern[i] != QLatin1Char('%') || i + 1 >= pattern.size()) {
            out.append(pattern[i]);
            continue;
        }
        const QChar conversion = pattern[++i];
        if (conversion == QLatin1Char('Y'))
            out.append(full);
        else if (conversion == QLatin1Char('y'))
            out.append(shortYear);
        else if (conversion == QLatin1Char('D'))
            out.append(QStringLiteral("%m/%d/") + shortYear);
        else if (conversion == QLatin1Char('F'))
            out.append(full + QStringLiteral("-%m-%d"));
        else
            out.append(QLatin1Char('%')).append(conversion);
    }
    return out;
}

// ".123" after the seconds of a machine's time that has milliseconds.
void putMilliseconds(const QTime& time, char16_t* out, qsizetype& length)
{
    const int milliseconds = time.isValid() ? time.msec() : 0;
    if (milliseconds == 0)
        return;
    out[length++] = u'.';
    out[length++] = static_cast<char16_t>(u'0' + milliseconds / 100);
    out[length++] = static_cast<char16_t>(u'0' + milliseconds / 10 % 10);
    out[length++] = static_cast<char16_t>(u'0' + milliseconds % 10);
}

// A null QString when the pattern is empty or not only numeric conversions.
QString formatNumeric(const QString& pattern, const NumericParts& parts)
{
    char16_t text[128];
    qsizetype length = 0;
    if (pattern.isEmpty() || !writeNumeric(pattern, parts, text, std::size(text), length))
        return {};
    return QString(reinterpret_cast<const QChar*>(text), length);
}

// wcsftime takes names from the process's LC_TIME and answers in wide characters, so no charset
// conversion of our own is needed.
QString formatTm(const QString& pattern, const std::tm& tm)
{
    if (pattern.isEmpty())
        return {};
    const std::wstring widePattern = pattern.toStdWString();
    std::vector<wchar_t> buffer(64 + widePattern.size() * 8);
    // A result of 0 means either a too small buffer or an empty result (e.g. a lone "%p" in a
    // locale without AM/PM); grow a bounded number of times before taking it as empty.
    for (int attempt = 0; attempt < 6; ++attempt) {
        const std::size_t written = std::wcsftime(buffer.data(), buffer.size(), widePattern.c_str(), &tm);
        if (written > 0)
            return QString::fromWCharArray(buffer.data(), static_cast<qsizetype>(written));
        buffer.resize(buffer.size() * 4);
    }
    return {};
}

std::tm tmFrom(const QDate& date, const QTime& time)
{
    std::tm tm{};
    if (date.isValid()) {
        // One calendar conversion: year(), month(), day() and dayOfYear() would each make their own.
        int year = 0;
        int month = 0;
        int day = 0;
        date.getDate(&year, &month, &day);
        tm.tm_year = year - 1900;
        tm.tm_mon = month - 1;
        tm.tm_mday = day;
        tm.tm_wday = date.dayOfWeek() % 7; // Qt counts Monday as 1 and Sunday as 7
        tm.tm_yday = static_cast<int>(date.toJulianDay() - QDate(year, 1, 1).toJulianDay());
    } else {
        tm.tm_year = 70;
        tm.tm_mday = 1;
        tm.tm_wday = 4;
    }
    if (time.isValid()) {
        tm.tm_hour = time.hour();
        tm.tm_min = time.minute();
        tm.tm_sec = time.second();
    }
    tm.tm_isdst = 0;
    return tm;
}

} // namespace

RegionalFormats RegionalFormats::fromProcessLocale()
{
    RegionalFormats formats;
    // The C and POSIX locales' own date is "%m/%d/%y"; a monitoring engine runs its checks there,
    // and their date is ISO 8601 instead, which no reader takes for another.
    const char* timeLocale = std::setlocale(LC_TIME, nullptr);
    const QByteArray timeName(timeLocale != nullptr ? timeLocale : "C");
    if (timeName == "C" || timeName == "POSIX" || timeName.startsWith("C.")) {
        const QString radix = fromLocaleMultibyte(nl_langinfo(RADIXCHAR));
        if (!radix.isEmpty())
            formats.decimalSeparator = radix.at(0);
        return formats;
    }
    const QString radix = fromLocaleMultibyte(nl_langinfo(RADIXCHAR));
    if (!radix.isEmpty())
        formats.decimalSeparator = radix.at(0);
    const QString date = fromLocaleMultibyte(nl_langinfo(D_FMT));
    if (!date.isEmpty())
        formats.shortDateFormat = date;
    const QString time = fromLocaleMultibyte(nl_langinfo(T_FMT));
    if (!time.isEmpty())
        formats.longTimeFormat = time;
    return formats;
}

RegionalFormats RegionalFormats::machineFormats()
{
    RegionalFormats formats;
    // ISO 8601 in the conversions written here, not by the C library, so that milliseconds follow.
    formats.shortDateFormat = QStringLiteral("%F");
    formats.longTimeFormat = QStringLiteral("%T");
    formats.forMachines = true;
    return formats;
}

QString RegionalFormats::formatDate(const QDate& date) const
{
    if (!date.isValid())
        return {};
    QString numeric = formatNumeric(shortDateFormat, dateParts(date));
    if (!numeric.isNull())
        return numeric;
    return formatTm(withYearWritten(shortDateFormat, date.year()), tmFrom(date, QTime(0, 0)));
}

QString RegionalFormats::formatTime(const QTime& time) const
{
    if (!time.isValid())
        return {};
    if (forMachines) {
        char16_t text[64];
        qsizetype length = 0;
        if (writeNumeric(longTimeFormat, timeParts(time), text, std::size(text) - 4, length)) {
            putMilliseconds(time, text, length);
            return QString(reinterpret_cast<const QChar*>(text), length);
        }
    }
    QString numeric = formatNumeric(longTimeFormat, timeParts(time));
    if (!numeric.isNull())
        return numeric;
    return formatTm(longTimeFormat, tmFrom(QDate(), time));
}

QString RegionalFormats::formatDateTime(const QDateTime& dateTime) const
{
    QString text;
    if (!appendDateTime(text, dateTime))
        return {};
    return text.isNull() ? QStringLiteral("") : text;
}

bool RegionalFormats::appendDateTime(QString& out, const QDateTime& dateTime) const
{
    if (!dateTime.isValid())
        return false;
    const QTime time = dateTime.time();
    // Both parts in one buffer when both patterns are numeric: no allocation of their own.
    if (!shortDateFormat.isEmpty() && !longTimeFormat.isEmpty()) {
        char16_t text[256];
        qsizetype length = 0;
        const bool midnight = time == QTime(0, 0) && !forMachines;
        if (writeNumeric(shortDateFormat, dateParts(dateTime.date()), text, 127, length)) {
            if (midnight) {
                out.append(reinterpret_cast<const QChar*>(text), length);
                return true;
            }
            text[length++] = forMachines ? u'T' : u' ';
            if (writeNumeric(longTimeFormat, timeParts(time), text, std::size(text) - 4, length)) {
                if (forMachines)
                    putMilliseconds(time, text, length);
                out.append(reinterpret_cast<const QChar*>(text), length);
                return true;
            }
        }
    }
    const QString date = formatDate(dateTime.date());
    if (time == QTime(0, 0) && !forMachines) {
        out.append(date);
        return !date.isNull();
    }
    out.append(date + QLatin1Char(forMachines ? 'T' : ' ') + formatTime(time));
    return true;
}

} // namespace quelvane
