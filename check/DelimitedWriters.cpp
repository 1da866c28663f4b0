#include "check/CheckWriters.h"
#include "check/Escapes.h"
#include "print/ReportBuilder.h"

namespace quelvane {

namespace {

void appendTsvCell(QString& line, QStringView cell)
{
    appendEscaped(line, cell, [](QString& out, QStringView text, qsizetype i) {
        if (text[i].unicode() != 0)
            return false;
        out.append(QLatin1String("\\0"));
        return true;
    });
}

} // namespace

void CsvWriter::write(const CheckReport& report, CheckOutput& out) const
{
    if (report.failed)
        return;
    for (int row = 0; row <= report.rowCount && out.status() == CheckOutput::Open; ++row) {
        appendDelimitedText(out.text(), report.grid, row);
        out.text().append(QLatin1Char('\n'));
        out.flushIfLarge();
    }
}

void TsvWriter::write(const CheckReport& report, CheckOutput& out) const
{
    if (report.failed)
        return;
    for (int row = 0; row <= report.rowCount && out.status() == CheckOutput::Open; ++row) {
        for (int col = 0; col < report.grid.colCount(); ++col) {
            if (col > 0)
                out.text().append(QLatin1Char('\t'));
            appendTsvCell(out.text(), report.grid.cell(col, row));
        }
        out.text().append(QLatin1Char('\n'));
        out.flushIfLarge();
    }
}

} // namespace quelvane
