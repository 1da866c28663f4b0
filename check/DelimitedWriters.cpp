/*
 * Writes the field names and each record through one helper for commas and one for tabs, both
 * ending with a line feed. They append straight to the output's shared text and let it flush when
 * it has grown large.
 */
#include "check/CheckWriters.h"
#include "check/Escapes.h"
#include "data/DelimitedText.h"

namespace quelvane {

namespace {

void appendTsvCell(QString& line, QStringView cell)
{
    // Only NUL is left to this callback, as appendEscaped() handles the shared escapes itself;
    // returning false has the character copied unchanged.
    appendEscaped(line, cell, [](QString& out, QStringView text, qsizetype i) {
        if (text[i].unicode() != 0)
            return false;
        out.append(QLatin1String("\\0"));
        return true;
    });
}

void appendTsvLine(CheckOutput& out, const CheckRow& row)
{
    if (out.status() != CheckOutput::Open)
        return;
    for (std::size_t col = 0; col < row.cells.size(); ++col) {
        if (col > 0)
            out.text().append(QLatin1Char('\t'));
        appendTsvCell(out.text(), row.cells[col]);
    }
    out.text().append(QLatin1Char('\n'));
    out.flushIfLarge();
}

void appendCsvLine(CheckOutput& out, const CheckRow& row)
{
    // Once the output is not open, flush() merely empties the text, so formatting more rows would
    // be wasted work.
    if (out.status() != CheckOutput::Open)
        return;
    appendDelimitedText(out.text(), row.cells);
    out.text().append(QLatin1Char('\n'));
    out.flushIfLarge();
}

} // namespace

void CsvWriter::begin(const CheckReport& /*started*/, const CheckRow& fields, CheckOutput& out)
{
    appendCsvLine(out, fields);
}

void CsvWriter::row(const CheckRow& record, CheckOutput& out)
{
    appendCsvLine(out, record);
}

void TsvWriter::begin(const CheckReport& /*started*/, const CheckRow& fields, CheckOutput& out)
{
    appendTsvLine(out, fields);
}

void TsvWriter::row(const CheckRow& record, CheckOutput& out)
{
    appendTsvLine(out, record);
}

} // namespace quelvane
