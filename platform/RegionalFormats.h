#pragma once

#include <QChar>
#include <QDate>
#include <QDateTime>
#include <QString>
#include <QTime>

namespace quelvane {

// The user's regional formats as they stood when the program started. Date and time formats are
// strftime patterns, as the C library's D_FMT and T_FMT give them. A year field writes four
// digits ("0024"); a two-digit one writes the whole year where two digits would read back as
// another year. The defaults are the C locale's: ISO 8601. There is no global copy: the
// program's start-up takes the one snapshot and hands it to whatever shows values, the window's
// module included, which links its own copy of these libraries.
struct RegionalFormats
{
    QChar decimalSeparator = QLatin1Char('.');
    QString shortDateFormat = QStringLiteral("%Y-%m-%d");
    QString longTimeFormat = QStringLiteral("%H:%M:%S");
    // Texts for machines, not people, whatever the locale: ISO 8601 dates and times with a "T"
    // between them and a time's milliseconds where it has them, a point before every fraction
    // digit a number has, "true" and "false".
    bool forMachines = false;

    // Reads LC_NUMERIC and LC_TIME of the process locale (after setlocale(LC_ALL, "")); in the C
    // and POSIX locales the date and time are ISO 8601.
    static RegionalFormats fromProcessLocale();
    static RegionalFormats machineFormats();

    QString formatDate(const QDate& date) const;
    QString formatTime(const QTime& time) const;
    // Short date, a blank and the long time; the date alone at exactly midnight. For machines
    // always both, joined by "T".
    QString formatDateTime(const QDateTime& dateTime) const;
    // The same text at the end of `out`; false, with nothing appended, where formatDateTime()
    // gives a null QString.
    bool appendDateTime(QString& out, const QDateTime& dateTime) const;
};

} // namespace quelvane
