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

// One JSON object; cells as strings, NULL as null; always valid UTF-8, with what is not
// (a lone surrogate) written as an escape. The state comes before the rows, so the rows are held
// until the row count so far settles it (at once without thresholds).
class JsonWriter : public CheckWriter
{
public:
    void begin(const CheckReport& started, const CheckRow& fields, CheckOutput& out) override;
    void row(const CheckRow& record, CheckOutput& out) override;
    void writeFailure(const CheckReport& report, bool rowsOut, CheckOutput& out) const override;

protected:
    void end(const CheckReport& report, CheckOutput& out) override;

private:
    void writeHeadOnceSettled(CheckOutput& out);

    CheckReport m_started;
    QString m_fields;
    QString m_held; // rows before the head has gone out
    bool m_headOut = false;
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
    void writeUsageError(const QString& error, CheckOutput& out) const override;
    int usageErrorStatus() const override { return CheckReport::Unknown; }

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
// not the rows.
class OpenMetricsWriter : public CheckWriter
{
public:
    void begin(const CheckReport& /*started*/, const CheckRow& /*fields*/, CheckOutput& /*out*/) override {}
    void row(const CheckRow& /*record*/, CheckOutput& /*out*/) override {}
    void writeFailure(const CheckReport& report, bool rowsOut, CheckOutput& out) const override;

protected:
    void end(const CheckReport& report, CheckOutput& out) override;

private:
    static void write(const CheckReport& report, CheckOutput& out);
};

} // namespace quelvane
