#include "check/CheckWriters.h"
#include "check/Escapes.h"
#include "print/ReportBuilder.h"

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

QString summary(const CheckReport& report)
{
    if (report.rowCount == 0)
        return QStringLiteral("no transfers waiting");
    if (report.rowCount == 1)
        return QStringLiteral("1 transfer waiting");
    return QStringLiteral("%1 transfers waiting").arg(report.rowCount);
}

void appendStatusLine(QString& out, CheckReport::State state, QStringView text)
{
    out.append(QLatin1String("QUELVANE ")).append(QLatin1String(checkStateName(state)));
    out.append(QLatin1String(" - "));
    appendPluginText(out, text);
}

} // namespace

void NagiosWriter::begin(const CheckReport& started, const CheckRow& fields, CheckOutput& /*out*/)
{
    m_maxLines = std::max(started.maxLines, 0);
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
    appendStatusLine(text, report.state, summary(report));
    const auto rangeText = [](const std::optional<ThresholdRange>& range) {
        return range ? range->text() : QString();
    };
    text.append(
        QStringLiteral(" | rows=%1;%2;%3;0;")
            .arg(QString::number(report.rowCount), rangeText(report.warning), rangeText(report.critical)));
    text.append(QStringLiteral(" time=%1s;;;0;\n").arg(report.durationSeconds, 0, 'f', 3));
    if (report.rowCount == 0)
        return;
    text.append(m_lines);
    const int shown = std::min(report.rowCount, m_maxLines);
    if (shown < report.rowCount)
        text.append(QStringLiteral("... and %1 more\n").arg(report.rowCount - shown));
}

void NagiosWriter::writeFailure(const CheckReport& report, bool /*rowsOut*/, CheckOutput& out) const
{
    appendStatusLine(out.text(), report.state, report.error());
    out.text().append(QStringLiteral(" | time=%1s;;;0;\n").arg(report.durationSeconds, 0, 'f', 3));
}

void NagiosWriter::writeUsageError(const QString& error, CheckOutput& out) const
{
    appendStatusLine(out.text(), CheckReport::Unknown, error);
    out.text().append(QLatin1Char('\n'));
}

} // namespace quelvane
