#pragma once

#include "check/CheckWriter.h"

namespace quelvane {

// The field names, then each row, as comma-separated lines (the default, kept as cron lines
// read it). A failed check writes nothing here.
class CsvWriter : public CheckWriter
{
public:
    void write(const CheckReport& report, CheckOutput& out) const override;
};

// As CsvWriter with tabs between the cells; a cell's backslash, tab, line feed, carriage return
// and NUL are written \\, \t, \n, \r and \0, so each row stays one line.
class TsvWriter : public CheckWriter
{
public:
    void write(const CheckReport& report, CheckOutput& out) const override;
};

// One JSON object; cells as strings, NULL as null; always valid UTF-8, with what is not
// (a lone surrogate) written as an escape.
class JsonWriter : public CheckWriter
{
public:
    void write(const CheckReport& report, CheckOutput& out) const override;
};

// The monitoring plugins' output: a status line with performance data, then the rows as long
// output. No line of it can be broken by a value: line breaks, '|' and other control characters
// in a text are written as escapes.
class NagiosWriter : public CheckWriter
{
public:
    void write(const CheckReport& report, CheckOutput& out) const override;
    void writeUsageError(const QString& error, CheckOutput& out) const override;
    int usageErrorStatus() const override { return CheckReport::Unknown; }
};

// OpenMetrics text, as Prometheus and node_exporter's textfile collector read it.
class OpenMetricsWriter : public CheckWriter
{
public:
    void write(const CheckReport& report, CheckOutput& out) const override;
};

} // namespace quelvane
