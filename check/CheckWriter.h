#pragma once

#include "check/CheckOutput.h"
#include "check/CheckReport.h"
#include "data/Database.h"

#include <memory>
#include <optional>
#include <QStringList>
#include <QStringView>
#include <span>

namespace quelvane {

enum class CheckFormat
{
    Csv,
    Tsv,
    Json,
    Nagios,
    OpenMetrics
};

// The format of a check that names none.
constexpr CheckFormat DefaultCheckFormat = CheckFormat::Csv;

// A format as the command line names it, and its lines of help ('\n' between them).
struct CheckFormatName
{
    CheckFormat format;
    const char* name;
    const char* help;
};
// Every format, in the order the help lists them.
std::span<const CheckFormatName> checkFormats();

// The name on the command line ("csv", "json", ...), or nothing for an unknown one.
std::optional<CheckFormat> checkFormatNamed(QStringView name);
// The names for an error text: "csv, tsv, json, nagios or openmetrics".
QString checkFormatNames();
// The help of --format: each format's name and lines.
QString checkFormatHelp();

// The labels the openmetrics format gives its series itself, which an engine's labels may not take.
QStringList checkOwnLabels();

// A row as the writers take it: the field names, or one record's cells.
struct CheckRow
{
    std::span<const QStringView> cells;
    std::span<const bool> nulls;          // beside cells; empty for the field names
    std::span<const CellKind> kinds = {}; // beside cells; empty for the field names

    bool isNull(std::size_t cell) const { return !nulls.empty() && nulls[cell]; }
    CellKind kind(std::size_t cell) const { return kinds.empty() ? CellKind::Text : kinds[cell]; }
};

// Writes a check's output in one format as its rows arrive: begin() with the field names, row()
// for each record, then finish() with what the check found. A format that needs to know more than
// the rows so far (the count) holds back only what it must. The formats differ in what they write,
// in where a failure is told and in the exit status.
class CheckWriter
{
public:
    virtual ~CheckWriter() = default;

    // started: the check's caption, thresholds and line limit, nothing found yet.
    virtual void begin(const CheckReport& started, const CheckRow& fields, CheckOutput& out) = 0;
    virtual void row(const CheckRow& record, CheckOutput& out) = 0;
    // The end of the output, for a check with rows or without. A failed check's output is its
    // failure alone, as long as none of the rows has left; after that, what completes the rows.
    void finish(const CheckReport& report, CheckOutput& out);

    // The failure alone; rowsOut: some rows have reached the reader already.
    virtual void writeFailure(const CheckReport& report, bool rowsOut, CheckOutput& out) const = 0;

    // Whether the output tells every failure of a check itself, so that nothing goes to standard
    // error: an engine that reads both would take the error line for the output.
    virtual bool carriesFailures() const { return false; }
    // Whether the cells come as machines read them (RegionalFormats::machineFormats()), not as
    // the grid shows them in the user's formats.
    virtual bool machineValues() const { return false; }
    // The exit status of a check whose output was written.
    virtual int exitStatus(const CheckReport& report) const { return report.state; }

    // A command line that could not be understood: writes what goes to standard output and says
    // whether that tells the reason (else it goes to standard error); then the exit status.
    virtual bool writeUsageError(const QString& /*error*/, CheckOutput& /*out*/) const { return false; }
    virtual int usageErrorStatus() const { return CheckReport::Critical; }
    // The exit status of --help and --version.
    virtual int informationStatus() const { return CheckReport::Ok; }

    static std::unique_ptr<CheckWriter> make(CheckFormat format);

protected:
    // The end of a check that ran; begin() came before.
    virtual void end(const CheckReport& report, CheckOutput& out) = 0;
};

} // namespace quelvane
