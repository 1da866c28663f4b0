#pragma once

#include "check/CheckWriter.h"

#include <QString>

namespace quelvane {

// The field names, then each row, as comma-separated lines (the default, kept as cron lines
// read it), written as they come. A failed check writes nothing here.
class CsvWriter : public CheckWriter
{
public:
    void begin(const CheckReport& started, const CheckRow& fields, CheckOutput& out) override;
    void row(const CheckRow& record, CheckOutput& out) override;
    void writeFailure(const CheckReport& /*report*/, bool /*rowsOut*/, CheckOutput& /*out*/) const override {}

protected:
    void end(const CheckReport& /*report*/, CheckOutput& /*out*/) override {}
};

// As CsvWriter with tabs between the cells; a cell's backslash, tab, line feed, carriage return
// and NUL are written \\, \t, \n, \r and \0, so each row stays one line.
class TsvWriter : public CsvWriter
{
public:
    void begin(const CheckReport& started, const CheckRow& fields, CheckOutput& out) override;
    void row(const CheckRow& record, CheckOutput& out) override;
};

// One JSON object; cells in machine values: numbers as JSON numbers (every digit the database
// gave), truth values as true and false, NULL as null, everything else as strings (dates and
// times ISO 8601; NaN and the infinities "NAN", "INF", "-INF"); always valid UTF-8, with what is
// not (a lone surrogate) written as U+FFFD. The rows go out as they come: the state and the count
// follow them, so that a failure after the rows is never read with a state the exit status
// contradicts.
class JsonWriter : public CheckWriter
{
public:
    void begin(const CheckReport& started, const CheckRow& fields, CheckOutput& out) override;
    void row(const CheckRow& record, CheckOutput& out) override;
    void writeFailure(const CheckReport& report, bool rowsOut, CheckOutput& out) const override;
    bool carriesFailures() const override { return true; }
    bool machineValues() const override { return true; }
    bool writeUsageError(const QString& error, CheckOutput& out) const override;

protected:
    void end(const CheckReport& report, CheckOutput& out) override;

private:
    int m_rows = 0;
};

// The monitoring plugins' output: a status line with performance data, then the rows as long
// output. No line of it can be broken by a value: line breaks, '|' and other control characters
// in a text are written as escapes. The status line tells the count, so the rows shown (the first
// --max-lines) are held until the end.
class NagiosWriter : public CheckWriter
{
public:
    void begin(const CheckReport& started, const CheckRow& fields, CheckOutput& out) override;
    void row(const CheckRow& record, CheckOutput& out) override;
    void writeFailure(const CheckReport& report, bool rowsOut, CheckOutput& out) const override;
    bool carriesFailures() const override { return true; }
    // A value that cannot be judged is UNKNOWN to the engine, not a failure of what it watches.
    int exitStatus(const CheckReport& report) const override;
    bool writeUsageError(const QString& error, CheckOutput& out) const override;
    int usageErrorStatus() const override { return CheckReport::Unknown; }
    int informationStatus() const override { return CheckReport::Unknown; }

protected:
    void end(const CheckReport& report, CheckOutput& out) override;

private:
    void hold(const CheckRow& row);

    int m_maxLines = 0;
    int m_rows = 0;
    QString m_lines; // the field names and the rows shown
    QString m_line;
};

// OpenMetrics text, as Prometheus and node_exporter's textfile collector read it: the row count,
// not the rows; a value in a label (the reason a value cannot be judged) is a machine value. Each
// series is labelled with the caption, the settings file and the engine's own labels, so two
// checks never give the same series. The state is in the metrics: once they are written the check
// has done its part (exit 0), a failed check included.
class OpenMetricsWriter : public CheckWriter
{
public:
    void begin(const CheckReport& /*started*/, const CheckRow& /*fields*/, CheckOutput& /*out*/) override {}
    void row(const CheckRow& /*record*/, CheckOutput& /*out*/) override {}
    void writeFailure(const CheckReport& report, bool rowsOut, CheckOutput& out) const override;
    bool carriesFailures() const override { return true; }
    bool machineValues() const override { return true; }
    int exitStatus(const CheckReport& /*report*/) const override { return CheckReport::Ok; }

protected:
    void end(const CheckReport& report, CheckOutput& out) override;

private:
    static void write(const CheckReport& report, CheckOutput& out);
};

} // namespace quelvane
