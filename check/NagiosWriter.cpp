#include "check/CheckWriters.h"
#include "check/Escapes.h"
#include "data/DelimitedText.h"

namespace quelvane {

namespace {

// The engine takes a line break for the end of a line and the first '|' of the output for the
// start of the performance data, so neither may come from a text.
void appendPluginText(QString& out, QStringView text)
{
    appendEscaped(out, text, [](QString& to, QStringView from, qsizetype i) {
        const char16_t code = from[i].unicode();
        if (code >= 0x20 && code != u'|' && code != 0x7f)
            return false;
        to.append(QStringLiteral("\\x%1").arg(static_cast<uint>(code), 2, 16, QLatin1Char('0')));
        return true;
    });
}

QString transfersWaiting(int rows)
{
    if (rows == 0)
        return QStringLiteral("no transfers waiting");
    if (rows == 1)
        return QStringLiteral("1 transfer waiting");
    return QStringLiteral("%1 transfers waiting").arg(rows);
}

// What the status line tells: the value when the ranges are on it, else the row count; the
// duration when a range on it alerts; the note asked for by -v.
QString summary(const CheckReport& report)
{
    QString text = report.thresholds.onValue() ? QStringLiteral("value %1").arg(report.valueText)
                                               : transfersWaiting(report.rowCount);
    const CheckThresholds& ranges = report.thresholds;
    if ((ranges.timeCritical && ranges.timeCritical->alerts(report.durationSeconds)) ||
        (ranges.timeWarning && ranges.timeWarning->alerts(report.durationSeconds)))
        text.append(QStringLiteral(", took %1 s").arg(report.durationSeconds, 0, 'f', 3));
    return text;
}

QString rangeText(const std::optional<ThresholdRange>& range)
{
    return range ? range->text() : QString();
}

QString timePerfdata(const CheckReport& report)
{
    return QStringLiteral("time=%1s;%2;%3;0;")
        .arg(QString::number(report.durationSeconds, 'f', 3), rangeText(report.thresholds.timeWarning),
             rangeText(report.thresholds.timeCritical));
}

void appendStatusLine(QString& out, CheckReport::State state, QStringView text, QStringView note)
{
    out.append(QLatin1String("QUELVANE ")).append(QLatin1String(checkStateName(state)));
    out.append(QLatin1String(" - "));
    appendPluginText(out, text);
    if (!note.isEmpty()) {
        out.append(QLatin1String(" ("));
        appendPluginText(out, note);
        out.append(QLatin1Char(')'));
    }
}

// The lines below the rows: the warnings about the settings and the detail asked for.
void appendNotes(QString& out, const CheckReport& report)
{
    for (const QStringList* lines : {&report.warnings, &report.detail}) {
        for (const QString& line : *lines) {
            appendPluginText(out, line);
            out.append(QLatin1Char('\n'));
        }
    }
}

} // namespace

int NagiosWriter::exitStatus(const CheckReport& report) const
{
    return report.valueUnjudged ? CheckReport::Unknown : report.state;
}

void NagiosWriter::begin(const CheckReport& started, const CheckRow& fields, CheckOutput& /*out*/)
{
    m_maxLines = std::max(started.maxLines, 0);
    if (m_maxLines > 0)
        hold(fields);
}

void NagiosWriter::row(const CheckRow& record, CheckOutput& /*out*/)
{
    if (m_rows++ < m_maxLines)
        hold(record);
}

void NagiosWriter::hold(const CheckRow& row)
{
    m_line.resize(0);
    appendDelimitedText(m_line, row.cells);
    appendPluginText(m_lines, m_line);
    m_lines.append(QLatin1Char('\n'));
}

void NagiosWriter::end(const CheckReport& report, CheckOutput& out)
{
    QString& text = out.text();
    const CheckThresholds& ranges = report.thresholds;
    appendStatusLine(text, report.state, summary(report), report.note);
    text.append(
        QStringLiteral(" | rows=%1;%2;%3;0;")
            .arg(QString::number(report.rowCount), rangeText(ranges.warning), rangeText(ranges.critical)));
    if (ranges.onValue())
        text.append(
            QStringLiteral(" value=%1;%2;%3;;")
                .arg(report.valueNumber, rangeText(ranges.valueWarning), rangeText(ranges.valueCritical)));
    text.append(QLatin1Char(' ')).append(timePerfdata(report)).append(QLatin1Char('\n'));
    // With no line to show, the plugin output is the status line alone: an engine that keeps one
    // record per line (a performance data file) may count on it.
    if (m_maxLines == 0)
        return;
    if (report.rowCount > 0) {
        text.append(m_lines);
        const int shown = std::min(report.rowCount, m_maxLines);
        if (shown < report.rowCount)
            text.append(QStringLiteral("... and %1 more\n").arg(report.rowCount - shown));
    }
    appendNotes(text, report);
}

void NagiosWriter::writeFailure(const CheckReport& report, bool /*rowsOut*/, CheckOutput& out) const
{
    const CheckReport::State state = static_cast<CheckReport::State>(exitStatus(report));
    appendStatusLine(out.text(), state, report.error(), report.note);
    out.text().append(QLatin1String(" | ")).append(timePerfdata(report)).append(QLatin1Char('\n'));
    if (report.maxLines > 0)
        appendNotes(out.text(), report);
}

bool NagiosWriter::writeUsageError(const QString& error, CheckOutput& out) const
{
    appendStatusLine(out.text(), CheckReport::Unknown, error, QStringView());
    out.text().append(QLatin1Char('\n'));
    return true;
}

} // namespace quelvane
