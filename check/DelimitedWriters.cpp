#include "check/CheckWriters.h"
#include "print/ReportBuilder.h"

namespace quelvane {

namespace {

void appendTsvCell(QString& line, QStringView cell)
{
    for (const QChar c : cell) {
        switch (c.unicode()) {
        case u'\\':
            line.append(QLatin1String("\\\\"));
            break;
        case u'\t':
            line.append(QLatin1String("\\t"));
            break;
        case u'\n':
            line.append(QLatin1String("\\n"));
            break;
        case u'\r':
            line.append(QLatin1String("\\r"));
            break;
        case 0:
            line.append(QLatin1String("\\0"));
            break;
        default:
            line.append(c);
        }
    }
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
