#pragma once

#include "check/ThresholdRange.h"

#include <optional>
#include <QDateTime>
#include <QString>
#include <QStringList>
#include <utility>
#include <vector>

namespace quelvane {

// Rows shown below the status line by the formats that show only some, unless asked otherwise.
constexpr int DefaultMaxLines = 50;

// Labels an engine gives each series (name, value), in the order given.
using CheckLabels = std::vector<std::pair<QString, QString>>;

// What one headless check found, for the writer of the chosen format (the rows themselves go to
// the writer as they are fetched).
struct CheckReport
{
    // The monitoring states; their numbers are the exit statuses.
    enum State
    {
        Ok = 0,
        Warning = 1,
        Critical = 2,
        Unknown = 3
    };

    QString caption;
    QString settingsPath; // absolute: two checks of one caption stay apart
    CheckLabels labels;
    bool failed = false;        // the check could not run, or its value could not be judged; errors say why
    bool valueUnjudged = false; // failed because the value is missing or not a number
    QStringList errors;
    State state = Critical;
    int rowCount = 0;
    // The first row's first value, when the thresholds are on it: as shown, and as a plain
    // decimal number for machines.
    std::optional<double> value;
    QString valueText;
    QString valueNumber;
    double durationSeconds = 0;
    QDateTime checkedAt;
    CheckThresholds thresholds;
    int maxLines = DefaultMaxLines;
    // More detail when asked for (-v): a note for the status line, then lines of their own.
    QString note;
    QStringList detail;
    QStringList warnings; // about the settings; the check went on

    QString error() const { return errors.join(QLatin1String("; ")); }
};

// "OK", "WARNING", "CRITICAL", "UNKNOWN".
inline const char* checkStateName(CheckReport::State state)
{
    switch (state) {
    case CheckReport::Ok:
        return "OK";
    case CheckReport::Warning:
        return "WARNING";
    case CheckReport::Critical:
        return "CRITICAL";
    case CheckReport::Unknown:
        break;
    }
    return "UNKNOWN";
}

} // namespace quelvane
