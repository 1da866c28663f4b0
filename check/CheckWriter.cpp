/*
 * Keeps the formats in one table that name lookup, error text and help are all built from, makes
 * the writer for a format, and ends a check's output. For a failed check, text that has not left
 * is dropped before the writer tells the failure; after that point the writer completes what is
 * already out.
 */
#include "check/CheckWriter.h"

#include "check/CheckWriters.h"

namespace quelvane {

namespace {

constexpr CheckFormatName Formats[] = {
    {CheckFormat::Csv, "csv", "the field names and rows as comma-separated lines"},
    {CheckFormat::Tsv, "tsv", "the same with tabs"},
    {CheckFormat::Json, "json", "one object with the rows"},
    {CheckFormat::Nagios, "nagios", "a monitoring plugin's status line, performance data\nand rows"},
    {CheckFormat::OpenMetrics, "openmetrics",
     "metrics for Prometheus or node_exporter's\ntextfile collector"},
};

} // namespace

std::span<const CheckFormatName> checkFormats()
{
    return Formats;
}

std::optional<CheckFormat> checkFormatNamed(QStringView name)
{
    // The match is exact and case-sensitive, so "CSV" finds nothing.
    for (const CheckFormatName& named : Formats) {
        if (name == QLatin1String(named.name))
            return named.format;
    }
    return std::nullopt;
}

QString checkFormatNames()
{
    QString names;
    const std::size_t count = std::size(Formats);
    for (std::size_t i = 0; i < count; ++i) {
        // With five names, i = 1 to 3 put a comma before the name and i = 4 puts " or ".
        if (i > 0)
            names.append(QLatin1String(i + 1 == count ? " or " : ", "));
        names.append(QLatin1String(Formats[i].name));
    }
    return names;
}

QString checkFormatHelp()
{
    QStringList lines;
    for (const CheckFormatName& named : Formats) {
        const QString help =
            QString::fromLatin1(named.help).replace(QLatin1Char('\n'), QLatin1String("\n  "));
        lines.append(QLatin1String(named.name) +
                     QLatin1String(named.format == DefaultCheckFormat ? " (the default): " : ": ") + help);
    }
    return lines.join(QLatin1Char('\n'));
}

void CheckWriter::finish(const CheckReport& report, CheckOutput& out)
{
    if (!report.failed) {
        end(report, out);
        return;
    }
    // started() turns true just before the first piece is handed over, so it also counts a write
    // that failed: part of it may have reached the reader.
    const bool rowsOut = out.started();
    if (!rowsOut)
        out.discard();
    writeFailure(report, rowsOut, out);
}

std::unique_ptr<CheckWriter> CheckWriter::make(CheckFormat format)
{
    switch (format) {
    case CheckFormat::Csv:
        // Leaves for the return after the switch, which gives every path a writer.
        break;
    case CheckFormat::Tsv:
        return std::make_unique<TsvWriter>();
    case CheckFormat::Json:
        return std::make_unique<JsonWriter>();
    case CheckFormat::Nagios:
        return std::make_unique<NagiosWriter>();
    case CheckFormat::OpenMetrics:
        return std::make_unique<OpenMetricsWriter>();
    }
    return std::make_unique<CsvWriter>();
}

} // namespace quelvane
