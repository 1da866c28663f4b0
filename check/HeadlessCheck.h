#pragma once

#include "check/CheckOutput.h"
#include "check/CheckReport.h"
#include "check/ThresholdRange.h"
#include "platform/RegionalFormats.h"

#include <chrono>
#include <optional>
#include <QString>

namespace quelvane {

// One refresh cycle without a window, statement and failures as the monitor has them, judged by the
// thresholds on the row count.
struct CheckRequest
{
    QString caption;
    QString connectionString;
    QString sqlFile;
    std::optional<ThresholdRange> warning;
    std::optional<ThresholdRange> critical;
    // The whole check's deadline, or none; a statement never runs longer than its own timeout.
    std::optional<std::chrono::seconds> timeout;
    int maxLines = 50;
    // The start-up snapshot the values are shown in.
    RegionalFormats formats;
};

class CheckWriter;

// Runs the check forward-only: the writer gets the rows as they are fetched, and the report that
// comes back is for its finish().
CheckReport runHeadlessCheck(const CheckRequest& request, CheckWriter& writer, CheckOutput& out);

// The state that the thresholds give a row count: critical first, then warning.
CheckReport::State stateForRows(int rows, const std::optional<ThresholdRange>& warning,
                                const std::optional<ThresholdRange>& critical);

// "timed out after N s", the reason a check gives when its deadline passed.
QString timedOutText(std::chrono::seconds timeout);

} // namespace quelvane
