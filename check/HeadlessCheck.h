#pragma once

#include "check/CheckOutput.h"
#include "check/CheckReport.h"
#include "check/ThresholdRange.h"
#include "platform/RegionalFormats.h"

#include <chrono>
#include <optional>
#include <QString>

namespace quelvane {

// One refresh cycle without a window, statement and failures as the monitor has them, judged by
// the thresholds.
struct CheckRequest
{
    // What the report starts with: caption, settings file, labels, thresholds, line limit and the
    // notes and warnings gathered so far.
    CheckReport started;
    QString connectionString;
    QString sqlFile;
    // The whole check's deadline, or none; a statement never runs longer than its own timeout.
    std::optional<std::chrono::seconds> timeout;
    int maxLines = DefaultMaxLines;
    // The start-up snapshot the values are shown in.
    RegionalFormats formats;
    int verbosity = 0; // 3: the statement too
};

class CheckWriter;

// Runs the check forward-only: the writer gets the rows as they are fetched, and the report that
// comes back is for its finish().
CheckReport runHeadlessCheck(const CheckRequest& request, CheckWriter& writer, CheckOutput& out);

// The state that a pair of ranges gives a value: critical first, then warning.
CheckReport::State stateFor(double value, const std::optional<ThresholdRange>& warning,
                            const std::optional<ThresholdRange>& critical);

// A value's text as a number, when it is one as the value texts write numbers: an optional minus,
// digits, the decimal separator and digits, an exponent ("1.5E-5"). Gives its plain decimal text
// as well, for machines.
struct ValueNumber
{
    double value;
    QString plain;
};
std::optional<ValueNumber> valueNumber(QStringView text, QChar decimalSeparator);

// "timed out after N s", the reason a check gives when its deadline passed.
QString timedOutText(std::chrono::seconds timeout);

} // namespace quelvane
