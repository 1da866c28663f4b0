#include "check/CheckWriters.h"
#include "check/Escapes.h"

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

void appendCell(QString& out, const ResultGrid& grid, int col, int row)
{
    if (grid.isNull(col, row))
        out.append(QLatin1String("null"));
    else
        appendString(out, grid.cell(col, row));
}

const char* statusName(const CheckReport& report)
{
    if (report.failed)
        return "failed";
    return report.state == CheckReport::Ok ? "ok" : "waiting";
}

} // namespace

void JsonWriter::write(const CheckReport& report, CheckOutput& out) const
{
    QString& text = out.text();
    text.append(QLatin1String("{\"status\": \"")).append(QLatin1String(statusName(report)));
    text.append(QLatin1String("\", \"state\": \"")).append(QLatin1String(checkStateName(report.state)));
    text.append(QLatin1String("\", \"caption\": "));
    appendString(text, report.caption);
    text.append(QLatin1String(", \"fields\": ["));
    const int fields = report.failed ? 0 : report.grid.colCount();
    for (int col = 0; col < fields; ++col) {
        if (col > 0)
            text.append(QLatin1String(", "));
        appendString(text, report.grid.cell(col, 0));
    }
    text.append(QLatin1String("], \"rows\": ["));
    const int rows = report.failed ? 0 : report.rowCount;
    for (int row = 1; row <= rows && out.status() == CheckOutput::Open; ++row) {
        out.text().append(QLatin1String(row > 1 ? ",\n  [" : "\n  ["));
        for (int col = 0; col < fields; ++col) {
            if (col > 0)
                out.text().append(QLatin1String(", "));
            appendCell(out.text(), report.grid, col, row);
        }
        out.text().append(QLatin1Char(']'));
        out.flushIfLarge();
    }
    QString& tail = out.text();
    tail.append(QLatin1String(rows > 0 ? "\n], \"row_count\": " : "], \"row_count\": "));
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

} // namespace quelvane
