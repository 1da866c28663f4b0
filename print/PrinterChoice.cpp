#include "print/PrinterChoice.h"

#include "platform/Error.h"

#include <memory>
#include <QAbstractTextDocumentLayout>
#include <QPageLayout>
#include <QPrinter>
#include <QTextDocument>

namespace quelvane {

namespace {

class PrintingFlag
{
public:
    explicit PrintingFlag(bool& flag) : m_flag(flag) { m_flag = true; }
    ~PrintingFlag() { m_flag = false; }
    PrintingFlag(const PrintingFlag&) = delete;
    PrintingFlag& operator=(const PrintingFlag&) = delete;

private:
    bool& m_flag;
};

} // namespace

PrinterChoice::PrinterChoice(DefaultLookup findDefault) : m_findDefault(std::move(findDefault)) {}

PrinterChoice& PrinterChoice::forRun()
{
    static PrinterChoice choice;
    return choice;
}

QString PrinterChoice::printerName() const
{
    return m_chosen ? m_chosen->printerName() : QString();
}

const QPrinterInfo& PrinterChoice::chosenPrinter()
{
    if (!m_chosen) {
        QPrinterInfo found = m_findDefault ? m_findDefault() : QPrinterInfo();
        if (found.isNull())
            throw Error(QStringLiteral("There is no default printer currently selected"));
        m_chosen = std::move(found);
    }
    return *m_chosen;
}

void PrinterChoice::print(const QTextDocument& document)
{
    // Printing runs to its end without handling events here, but a print engine that spins the
    // event loop would let a second print start on the same printer.
    if (m_printing)
        throw Error(QStringLiteral("Printing in progress"));
    const PrintingFlag printing(m_printing);

    const QPrinterInfo& chosen = chosenPrinter();
    QPrinter printer(chosen, QPrinter::HighResolution);
    // A printer that has gone away since it was chosen leaves the engine without a device (it
    // would silently print nowhere), and Qt falls back to a PDF file when it has no print support.
    if (!printer.isValid() || printer.outputFormat() != QPrinter::NativeFormat ||
        printer.printerName() != chosen.printerName())
        throw Error(QStringLiteral("Printer selected is not valid"));
    // The whole printable area: the page less only what the printer itself cannot print on.
    printer.setFullPage(false);
    const QPageLayout layout = printer.pageLayout();
    printer.setPageMargins(layout.minimumMargins(), layout.units());
    printer.setDocName(QString());

    // A document without a page size is printed by Qt with margins and page numbers of its own;
    // a copy laid out on the printer's full page is printed as it stands.
    const std::unique_ptr<QTextDocument> pages(document.clone());
    pages->setDocumentMargin(0);
    pages->documentLayout()->setPaintDevice(&printer);
    pages->setPageSize(QSizeF(printer.width(), printer.height()));
    pages->print(&printer);
    if (printer.printerState() == QPrinter::Error)
        throw Error(QStringLiteral("Printer selected is not valid"));
}

} // namespace quelvane
