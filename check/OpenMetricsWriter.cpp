/*
 * Renders a check report as one OpenMetrics text exposition made of gauges. Success and failure
 * both arrive at write(), which builds a shared label set, chooses the series by report.failed and
 * closes with the end marker. Output is appended to the text of the CheckOutput passed in.
 */
#include "check/CheckWriters.h"

namespace quelvane {

namespace {

// Escapes what the format reserves inside a quoted label value. Each source character is looked at
// once, so a backslash added here is not escaped again: say "x" becomes say \"x\".
QString labelValue(const QString& text)
{
    QString value;
    value.reserve(text.size());
    for (const QChar c : text) {
        if (c == QLatin1Char('\\'))
            value.append(QLatin1String("\\\\"));
        else if (c == QLatin1Char('"'))
            value.append(QLatin1String("\\\""));
        else if (c == QLatin1Char('\n'))
            value.append(QLatin1String("\\n"));
        else
            value.append(c);
    }
    return value;
}

// The labels must arrive with their braces closed, and help and value go out unescaped. A null
// unit drops the UNIT line; a given one has to be the suffix of the name, as in both _seconds
// gauges.
void appendGauge(QString& out, const char* name, const char* unit, const char* help, const QString& labels,
                 const QString& value)
{
    const QLatin1String metric(name);
    out.append(QLatin1String("# TYPE ")).append(metric).append(QLatin1String(" gauge\n"));
    if (unit)
        out.append(QLatin1String("# UNIT "))
            .append(metric)
            .append(QLatin1Char(' '))
            .append(QLatin1String(unit))
            .append(QLatin1Char('\n'));
    out.append(QLatin1String("# HELP "))
        .append(metric)
        .append(QLatin1Char(' '))
        .append(QLatin1String(help))
        .append(QLatin1Char('\n'));
    out.append(metric).append(labels).append(QLatin1Char(' ')).append(value).append(QLatin1Char('\n'));
}

} // namespace

// The names write() sets itself. A label in report.labels that repeated one would put the same
// name twice into a label set, which the format forbids.
QStringList checkOwnLabels()
{
    return {QStringLiteral("caption"), QStringLiteral("settings"), QStringLiteral("reason")};
}

void OpenMetricsWriter::end(const CheckReport& report, CheckOutput& out)
{
    write(report, out);
}

void OpenMetricsWriter::writeFailure(const CheckReport& report, bool /*rowsOut*/, CheckOutput& out) const
{
    write(report, out);
}

void OpenMetricsWriter::write(const CheckReport& report, CheckOutput& out)
{
    // The closing brace is left off so that the failure gauge can still add its reason.
    QString labels = QStringLiteral("{caption=\"%1\",settings=\"%2\"")
                         .arg(labelValue(report.caption), labelValue(report.settingsPath));
    for (const auto& [name, value] : report.labels)
        labels.append(QStringLiteral(",%1=\"%2\"").arg(name, labelValue(value)));
    QString& text = out.text();
    // A failed check has no row count: the series is left out rather than given a made-up one.
    if (!report.failed)
        appendGauge(text, "quelvane_rows", nullptr, "Rows the statement returned: transfers waiting.",
                    labels + QLatin1Char('}'), QString::number(report.rowCount));
    if (!report.failed && report.value)
        appendGauge(text, "quelvane_value", nullptr, "The first value of the first row.",
                    labels + QLatin1Char('}'), report.valueNumber);
    appendGauge(text, "quelvane_check_success", nullptr, "1 when the check ran, 0 when it failed.",
                labels + QLatin1Char('}'), QLatin1String(report.failed ? "0" : "1"));
    if (report.failed)
        appendGauge(text, "quelvane_check_failure_info", nullptr, "Why the check failed.",
                    labels + QStringLiteral(",reason=\"%1\"}").arg(labelValue(report.error())),
                    QStringLiteral("1"));
    appendGauge(text, "quelvane_check_duration_seconds", "seconds", "How long the check took.",
                labels + QLatin1Char('}'), QString::number(report.durationSeconds, 'f', 3));
    // Dividing as a double keeps the milliseconds: 1500 ms after the epoch gives 1.500.
    appendGauge(text, "quelvane_last_check_timestamp_seconds", "seconds", "When the check ran.",
                labels + QLatin1Char('}'),
                QString::number(static_cast<double>(report.checkedAt.toMSecsSinceEpoch()) / 1000, 'f', 3));
    text.append(QLatin1String("# EOF\n"));
}

} // namespace quelvane
