#include "platform/RegionalFormats.h"

#include <clocale>
#include <cstdlib>
#include <ctime>
#include <cwchar>
#include <langinfo.h>
#include <mutex>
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
        tm.tm_year = date.year() - 1900;
        tm.tm_mon = date.month() - 1;
        tm.tm_mday = date.day();
        tm.tm_wday = date.dayOfWeek() % 7; // Qt counts Monday as 1 and Sunday as 7
        tm.tm_yday = date.dayOfYear() - 1;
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

RegionalFormats g_startupFormats;
std::once_flag g_startupTaken;

} // namespace

RegionalFormats RegionalFormats::fromProcessLocale()
{
    RegionalFormats formats;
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

QString RegionalFormats::formatDate(const QDate& date) const
{
    if (!date.isValid())
        return {};
    return formatTm(shortDateFormat, tmFrom(date, QTime(0, 0)));
}

QString RegionalFormats::formatTime(const QTime& time) const
{
    if (!time.isValid())
        return {};
    return formatTm(longTimeFormat, tmFrom(QDate(), time));
}

QString RegionalFormats::formatDateTime(const QDateTime& dateTime) const
{
    if (!dateTime.isValid())
        return {};
    const QTime time = dateTime.time();
    const QString date = formatDate(dateTime.date());
    if (time == QTime(0, 0))
        return date;
    return date + QLatin1Char(' ') + formatTime(time);
}

const RegionalFormats& startupRegionalFormats()
{
    return g_startupFormats;
}

void takeStartupRegionalFormats()
{
    std::call_once(g_startupTaken, [] { g_startupFormats = RegionalFormats::fromProcessLocale(); });
}

} // namespace quelvane
