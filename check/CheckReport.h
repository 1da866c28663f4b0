#pragma once

#include "check/ThresholdRange.h"

#include <optional>
#include <QDateTime>
#include <QString>
#include <QStringList>

namespace quelvane {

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
    bool failed = false; // the check could not run; errors say why
    QStringList errors;
    State state = Critical;
    int rowCount = 0;
    double durationSeconds = 0;
    QDateTime checkedAt;
    std::optional<ThresholdRange> warning;
    std::optional<ThresholdRange> critical;
    int maxLines = 50; // rows shown by formats that show only some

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
