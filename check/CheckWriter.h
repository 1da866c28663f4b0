#pragma once

#include "check/CheckOutput.h"
#include "check/CheckReport.h"

#include <memory>
#include <optional>
#include <QStringView>

namespace quelvane {

enum class CheckFormat
{
    Csv,
    Tsv,
    Json,
    Nagios,
    OpenMetrics
};

// The name on the command line ("csv", "json", ...), or nothing for an unknown one.
std::optional<CheckFormat> checkFormatNamed(QStringView name);

// Writes a check's report in one format. The exit status is the report's state in every format;
// the formats differ in what they write and in how a usage error ends.
class CheckWriter
{
public:
    virtual ~CheckWriter() = default;

    // Standard output of the check, failed or not.
    virtual void write(const CheckReport& report, CheckOutput& out) const = 0;

    // A command line that could not be understood: what goes to standard output (the reason
    // goes to standard error in every format) and the exit status.
    virtual void writeUsageError(const QString& /*error*/, CheckOutput& /*out*/) const {}
    virtual int usageErrorStatus() const { return CheckReport::Critical; }

    static std::unique_ptr<CheckWriter> make(CheckFormat format);
};

} // namespace quelvane
