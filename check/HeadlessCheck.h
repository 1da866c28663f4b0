#pragma once

#include "check/CheckReport.h"
#include "check/ThresholdRange.h"

#include <chrono>
#include <optional>
#include <QString>

namespace quelvane {

// One refresh cycle without a window, as the monitor runs it, judged by the thresholds on the
// row count.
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
};

CheckReport runHeadlessCheck(const CheckRequest& request);

// The state that the thresholds give a row count: critical first, then warning.
CheckReport::State stateForRows(int rows, const std::optional<ThresholdRange>& warning,
                                const std::optional<ThresholdRange>& critical);

// "timed out after N s", the reason a check gives when its deadline passed.
QString timedOutText(std::chrono::seconds timeout);

} // namespace quelvane
