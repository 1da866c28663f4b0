#pragma once

#include <functional>
#include <optional>
#include <QPrinterInfo>
#include <QString>

class QTextDocument;

namespace quelvane {

// The printer the program prints on: the system's default printer as found by the first print that
// finds one, kept from then on; later changes of the default or of the installed printers are not
// seen. Failures are thrown as Error with the operator's texts.
class PrinterChoice
{
public:
    using DefaultLookup = std::function<QPrinterInfo()>;

    explicit PrinterChoice(DefaultLookup findDefault = &QPrinterInfo::defaultPrinter);
    PrinterChoice(const PrinterChoice&) = delete;
    PrinterChoice& operator=(const PrinterChoice&) = delete;

    // The choice of this run, shared by every print window.
    static PrinterChoice& forRun();

    // Prints the whole document as one job with an empty title, laid out on the whole printable
    // area with no margins of our own; the document's own font and wrapping at the page width,
    // page breaks by the text layout. The printer is looked up, the pages made and the job handed
    // over off the GUI thread, which handles events meanwhile; one print at a time. Returns when
    // the print has ended, or at once when the application ends during it (the print then given
    // up without a message).
    void print(const QTextDocument& document);

    // Empty until a print has found the default printer.
    QString printerName() const;

private:
    DefaultLookup m_findDefault;
    std::optional<QPrinterInfo> m_chosen;
    bool m_printing = false;
};

} // namespace quelvane
