/*
 * Builds one JSON object in steps: begin() writes the caption, the field names and the opening of
 * the rows array, row() adds one inner array per record, and end() closes the array and adds the
 * count, duration, time, errors and state. A failure before any text has left starts a new object
 * with empty lists, while a later one only adds the tail to what is out. The steps share the
 * output's text, so their order decides whether the result parses.
 */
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
    // Backslash, line feed, carriage return and tab never get here, as appendEscaped() writes them
    // first. The index is taken by reference so that a surrogate pair can be consumed in one call.
    appendEscaped(out, text, [](QString& to, QStringView from, qsizetype& i) {
        const char16_t c = from[i].unicode();
        if (c == u'"') {
            to.append(QLatin1String("\\\""));
        } else if (c < 0x20) {
            // JSON does not allow raw control characters below 0x20 inside a string.
            appendEscape(to, c);
        } else if (QChar::isHighSurrogate(c) && i + 1 < from.size() &&
                   QChar::isLowSurrogate(from[i + 1].unicode())) {
            to.append(from.sliced(i, 2));
            // Skips the low half just written; otherwise the next call would see it alone and
            // replace it.
            ++i;
        } else if (QChar::isSurrogate(c)) {
            // Not a character: its escape would be valid JSON that strict readers still refuse.
            to.append(QChar(QChar::ReplacementCharacter));
        } else {
            return false;
        }
        return true;
    });
    out.append(QLatin1Char('"'));
}

// -?(0|[1-9][0-9]*)(.[0-9]+)?([eE][-+]?[0-9]+)?, the only numbers JSON has.
bool isJsonNumber(QStringView text)
{
    qsizetype i = 0;
    const qsizetype n = text.size();
    auto digits = [&] {
        // Moves i past a run of digits and returns its length, so 0 means that a required digit is
        // absent.
        const qsizetype from = i;
        while (i < n && text[i] >= QLatin1Char('0') && text[i] <= QLatin1Char('9'))
            ++i;
        return i - from;
    };
    if (i < n && text[i] == QLatin1Char('-'))
        ++i;
    // Has to be read before digits() moves i. "0" and "0.5" pass, but "007" is refused because
    // JSON allows no leading zeros.
    const bool leadingZero = i < n && text[i] == QLatin1Char('0');
    const qsizetype integer = digits();
    if (integer == 0 || (leadingZero && integer > 1))
        return false;
    // The point and the exponent each need at least one digit after them, so "5." and "1e+" are
    // refused.
    if (i < n && text[i] == QLatin1Char('.')) {
        ++i;
        if (digits() == 0)
            return false;
    }
    if (i < n && (text[i] == QLatin1Char('e') || text[i] == QLatin1Char('E'))) {
        ++i;
        if (i < n && (text[i] == QLatin1Char('-') || text[i] == QLatin1Char('+')))
            ++i;
        if (digits() == 0)
            return false;
    }
    // Text left over, as in "12,5" or "3 kg", means that the whole is not a number.
    return i == n;
}

// A number or truth value bare where its text is one in JSON's own form; anything else, "NAN"
// and "INF" among them, as a string.
void appendValue(QString& out, const CheckRow& row, std::size_t col)
{
    // Comes before the text is looked at, so that NULL stays distinct from an empty string.
    if (row.isNull(col)) {
        out.append(QLatin1String("null"));
        return;
    }
    const QStringView text = row.cells[col];
    const CellKind kind = row.kind(col);
    // The text is copied rather than converted, so a long decimal loses no digits to a double. A
    // number written as ".5" is not JSON and goes out as a string.
    if ((kind == CellKind::Number && isJsonNumber(text)) ||
        (kind == CellKind::Boolean && (text == QLatin1String("true") || text == QLatin1String("false"))))
        out.append(text);
    else
        appendString(out, text);
}

void appendRow(QString& out, const CheckRow& row, bool first)
{
    // The comma goes before each row but the first, because which row is the last is not known
    // while they stream.
    out.append(QLatin1String(first ? "\n  [" : ",\n  ["));
    for (std::size_t col = 0; col < row.cells.size(); ++col) {
        if (col > 0)
            out.append(QLatin1String(", "));
        appendValue(out, row, col);
    }
    out.append(QLatin1Char(']'));
}

const char* statusName(bool failed, CheckReport::State state)
{
    if (failed)
        return "failed";
    // Warning and Critical both read "waiting" here; the separate "state" member tells them apart.
    return state == CheckReport::Ok ? "ok" : "waiting";
}

void appendStrings(QString& out, const char* key, const QStringList& texts)
{
    // The key is written without escaping, so it must be plain text, as the literals passed below
    // are.
    out.append(QLatin1String(", \"")).append(QLatin1String(key)).append(QLatin1String("\": ["));
    for (qsizetype i = 0; i < texts.size(); ++i) {
        if (i > 0)
            out.append(QLatin1String(", "));
        appendString(out, texts[i]);
    }
    out.append(QLatin1Char(']'));
}

// Everything up to the rows.
void appendHead(QString& text, const QString& caption)
{
    text.append(QLatin1String("{\"caption\": "));
    appendString(text, caption);
    text.append(QLatin1String(", \"fields\": ["));
}

// Everything after the rows, the state last: it is known only when the rows are.
void appendTail(QString& tail, const CheckReport& report, bool anyRows)
{
    // After rows the bracket closes on a line of its own; without them the array reads [].
    tail.append(QLatin1String(anyRows ? "\n], \"row_count\": " : "], \"row_count\": "));
    tail.append(report.failed ? QStringLiteral("null") : QString::number(report.rowCount));
    // The member appears only when there are thresholds on the value, and is null when the check
    // failed.
    if (report.thresholds.onValue())
        tail.append(QLatin1String(", \"value\": "))
            .append(report.value && !report.failed ? report.valueNumber : QStringLiteral("null"));
    // Rounded to whole milliseconds: 1.2346 s is written as 1235.
    tail.append(QLatin1String(", \"duration_ms\": "))
        .append(QString::number(qRound64(report.durationSeconds * 1000)));
    tail.append(QLatin1String(", \"checked_at\": "));
    // A local time would be written without its offset. Converting it to a fixed offset keeps the
    // same moment and makes the text end in one, such as +02:00.
    appendString(tail,
                 report.checkedAt.toOffsetFromUtc(report.checkedAt.offsetFromUtc()).toString(Qt::ISODate));
    tail.append(QLatin1String(", \"error\": "));
    if (report.failed)
        appendString(tail, report.error());
    else
        tail.append(QLatin1String("null"));
    if (!report.warnings.isEmpty())
        appendStrings(tail, "warnings", report.warnings);
    if (!report.note.isEmpty() || !report.detail.isEmpty())
        appendStrings(tail, "detail", QStringList(report.note) + report.detail);
    tail.append(QLatin1String(", \"status\": \""))
        .append(QLatin1String(statusName(report.failed, report.state)));
    tail.append(QLatin1String("\", \"state\": \"")).append(QLatin1String(checkStateName(report.state)));
    tail.append(QLatin1String("\"}\n"));
}

} // namespace

void JsonWriter::begin(const CheckReport& started, const CheckRow& fields, CheckOutput& out)
{
    QString& text = out.text();
    appendHead(text, started.caption);
    for (std::size_t col = 0; col < fields.cells.size(); ++col) {
        if (col > 0)
            text.append(QLatin1String(", "));
        appendString(text, fields.cells[col]);
    }
    // The array stays open here; appendTail() closes it, whether rows follow or not.
    text.append(QLatin1String("], \"rows\": ["));
}

void JsonWriter::row(const CheckRow& record, CheckOutput& out)
{
    if (out.status() != CheckOutput::Open)
        return;
    // m_rows is 0 for the first row alone, which is how appendRow() knows to leave out the comma.
    appendRow(out.text(), record, m_rows++ == 0);
    out.flushIfLarge();
}

void JsonWriter::end(const CheckReport& report, CheckOutput& out)
{
    appendTail(out.text(), report, report.rowCount > 0);
}

void JsonWriter::writeFailure(const CheckReport& report, bool rowsOut, CheckOutput& out) const
{
    // Rows that have left are closed off; the error says the list is not the whole result.
    if (!rowsOut) {
        // Whatever begin() wrote was dropped by finish(), or begin() never ran, so the head is
        // written here with an empty field list.
        appendHead(out.text(), report.caption);
        out.text().append(QLatin1String("], \"rows\": ["));
    }
    appendTail(out.text(), report, rowsOut);
}

bool JsonWriter::writeUsageError(const QString& error, CheckOutput& out) const
{
    // Stands in for a check that never ran: the caption is empty, the duration 0 and the state the
    // default, Critical.
    CheckReport report;
    report.failed = true;
    report.errors = QStringList{error};
    report.checkedAt = QDateTime::currentDateTime();
    writeFailure(report, false, out);
    return true;
}

} // namespace quelvane
