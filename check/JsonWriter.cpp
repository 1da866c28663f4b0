#include "check/CheckWriters.h"
#include "check/Escapes.h"
#include "check/HeadlessCheck.h"

namespace quelvane {

namespace {

void appendEscape(QString& out, char16_t code)
{
    out.append(QStringLiteral("\\u%1").arg(static_cast<uint>(code), 4, 16, QLatin1Char('0')));
}

void appendString(QString& out, QStringView text)
{
    out.append(QLatin1Char('"'));
    appendEscaped(out, text, [](QString& to, QStringView from, qsizetype& i) {
        const char16_t c = from[i].unicode();
        if (c == u'"') {
            to.append(QLatin1String("\\\""));
        } else if (c < 0x20) {
            appendEscape(to, c);
        } else if (QChar::isHighSurrogate(c) && i + 1 < from.size() &&
                   QChar::isLowSurrogate(from[i + 1].unicode())) {
            to.append(from.sliced(i, 2));
            ++i;
        } else if (QChar::isSurrogate(c)) {
            // Not a character, so not UTF-8: kept as the escape JSON has for it.
            appendEscape(to, c);
        } else {
            return false;
        }
        return true;
    });
    out.append(QLatin1Char('"'));
}

void appendRow(QString& out, const CheckRow& row, bool first)
{
    out.append(QLatin1String(first ? "\n  [" : ",\n  ["));
    for (std::size_t col = 0; col < row.cells.size(); ++col) {
        if (col > 0)
            out.append(QLatin1String(", "));
        if (row.isNull(col))
            out.append(QLatin1String("null"));
        else
            appendString(out, row.cells[col]);
    }
    out.append(QLatin1Char(']'));
}

const char* statusName(bool failed, CheckReport::State state)
{
    if (failed)
        return "failed";
    return state == CheckReport::Ok ? "ok" : "waiting";
}

// Everything up to the rows: fields is the text inside the field list's brackets.
void appendHead(QString& text, bool failed, CheckReport::State state, const QString& caption,
                QStringView fields)
{
    text.append(QLatin1String("{\"status\": \"")).append(QLatin1String(statusName(failed, state)));
    text.append(QLatin1String("\", \"state\": \"")).append(QLatin1String(checkStateName(state)));
    text.append(QLatin1String("\", \"caption\": "));
    appendString(text, caption);
    text.append(QLatin1String(", \"fields\": [")).append(fields).append(QLatin1String("], \"rows\": ["));
}

// Everything after the rows.
void appendTail(QString& tail, const CheckReport& report, bool anyRows)
{
    tail.append(QLatin1String(anyRows ? "\n], \"row_count\": " : "], \"row_count\": "));
    tail.append(report.failed ? QStringLiteral("null") : QString::number(report.rowCount));
    tail.append(QLatin1String(", \"duration_ms\": "))
        .append(QString::number(qRound64(report.durationSeconds * 1000)));
    tail.append(QLatin1String(", \"checked_at\": "));
    appendString(tail,
                 report.checkedAt.toOffsetFromUtc(report.checkedAt.offsetFromUtc()).toString(Qt::ISODate));
    tail.append(QLatin1String(", \"error\": "));
    if (report.failed)
        appendString(tail, report.error());
    else
        tail.append(QLatin1String("null"));
    tail.append(QLatin1String("}\n"));
}

} // namespace

void JsonWriter::begin(const CheckReport& started, const CheckRow& fields, CheckOutput& out)
{
    m_started = started;
    for (std::size_t col = 0; col < fields.cells.size(); ++col) {
        if (col > 0)
            m_fields.append(QLatin1String(", "));
        appendString(m_fields, fields.cells[col]);
    }
    writeHeadOnceSettled(out);
}

void JsonWriter::row(const CheckRow& record, CheckOutput& out)
{
    if (out.status() != CheckOutput::Open)
        return;
    appendRow(m_headOut ? out.text() : m_held, record, m_rows == 0);
    ++m_rows;
    if (m_headOut)
        out.flushIfLarge();
    else
        writeHeadOnceSettled(out);
}

void JsonWriter::writeHeadOnceSettled(CheckOutput& out)
{
    const auto settled = [this](const std::optional<ThresholdRange>& range) {
        return !range || range->settledFrom(m_rows);
    };
    if (!settled(m_started.warning) || !settled(m_started.critical))
        return;
    appendHead(out.text(), false, stateForRows(m_rows, m_started.warning, m_started.critical),
               m_started.caption, m_fields);
    out.text().append(m_held);
    m_held = QString();
    m_headOut = true;
    out.flushIfLarge();
}

void JsonWriter::end(const CheckReport& report, CheckOutput& out)
{
    if (!m_headOut) {
        appendHead(out.text(), false, report.state, report.caption, m_fields);
        out.text().append(m_held);
        m_held = QString();
    }
    appendTail(out.text(), report, report.rowCount > 0);
}

void JsonWriter::writeFailure(const CheckReport& report, bool rowsOut, CheckOutput& out) const
{
    // Rows that have left are closed off; the error says the list is not the whole result.
    if (!rowsOut)
        appendHead(out.text(), true, report.state, report.caption, QStringView());
    appendTail(out.text(), report, rowsOut);
}

} // namespace quelvane
