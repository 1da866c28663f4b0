#pragma once

#include "check/CheckReport.h"
#include "check/CheckWriter.h"
#include "check/ThresholdRange.h"

#include <chrono>
#include <optional>
#include <QString>

class QTextStream;

namespace quelvane {

struct RegionalFormats;

// The check as it was asked for.
struct CheckOptions
{
    QString settingsFile; // empty means the file beside the executable
    QString udlFile;      // empty: the settings file's
    QString sqlFile;      // empty: the settings file's
    CheckFormat format = DefaultCheckFormat;
    // The row count has the warning range 0 unless a range is given for it or for the value.
    CheckThresholds thresholds;
    int maxLines = DefaultMaxLines;
    std::optional<std::chrono::seconds> timeout;
    int verbosity = 0; // 0 to 3
    CheckLabels labels;
};

// The headless check as asked for: the settings are read from its settings file (the file beside
// the executable when none is named), one refresh cycle runs, and the result goes to standard
// output in the format chosen, the exit status following the thresholds. Failures go to err as
// well where the format does not tell them itself; no password or connection string is ever
// written. Values are shown in the regional formats given, the start-up snapshot.
int runCheck(const CheckOptions& options, const RegionalFormats& formats, QTextStream& err);

// A command line that could not be understood (error says why), ended as the format named on it
// expects.
int reportUsageError(CheckFormat format, const QString& error, QTextStream& err);

// The exit status of --help and --version: UNKNOWN to a monitoring engine with --format nagios.
int informationStatus(CheckFormat format);

} // namespace quelvane
