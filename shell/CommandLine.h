#pragma once

#include "check/CheckReport.h"
#include "check/CheckWriter.h"
#include "check/ThresholdRange.h"

#include <chrono>
#include <optional>
#include <QString>
#include <QStringList>

namespace quelvane {

// What the program was asked to do. No argument at all starts the monitor as always; Qt's own
// options (-platform, -style, ...) are left to the application object and start it too.
struct CommandLine
{
    enum Mode
    {
        Monitor,
        Check,
        Help,
        Version,
        Invalid
    };
    Mode mode = Monitor;
    QString settingsFile; // Check only; empty means the file beside the executable
    QString udlFile;      // empty: the settings file's
    QString sqlFile;      // empty: the settings file's
    QString error;        // Invalid only: one line naming the argument at fault
    // The check's options. The format is known even on an invalid line, so that the error
    // ends as that format's readers expect.
    CheckFormat format = CheckFormat::Csv;
    // The row count has the warning range 0 unless a range is given for it or for the value.
    CheckThresholds thresholds;
    int maxLines = 50;
    std::optional<std::chrono::seconds> timeout;
    int verbosity = 0; // 0 to 3
    CheckLabels labels;

    // arguments without the program name.
    static CommandLine parse(const QStringList& arguments);
};

QString helpText();
QString versionText();

} // namespace quelvane
