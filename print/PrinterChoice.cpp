#include "print/PrinterChoice.h"

#include "platform/Error.h"

#include <memory>
#include <QAbstractTextDocumentLayout>
#include <QPageLayout>
#include <QPrinter>
#include <QTextDocument>
#ifdef QUELVANE_HAVE_CUPS
#include "print/CupsSpooler.h"

#include <QBuffer>
#include <QPdfWriter>
#endif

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

// A document without a page size is printed by Qt with margins and page numbers of its own; a
// copy laid out on the device's full page is printed as it stands.
void printPages(const QTextDocument& document, QPagedPaintDevice& device)
{
    const std::unique_ptr<QTextDocument> pages(document.clone());
    pages->setDocumentMargin(0);
    pages->documentLayout()->setPaintDevice(&device);
    pages->setPageSize(QSizeF(device.width(), device.height()));
    pages->print(&device);
}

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
#ifdef QUELVANE_HAVE_CUPS
    // Rendered here and handed to the spooler ourselves, so that its answer is known: a job it
    // accepted, or its reason for refusing.
    cups::checkQueue(chosen.printerName());
    const QPrinter printer(chosen, QPrinter::HighResolution);
    // The whole printable area: the page less only what the printer itself cannot print on.
    QPageLayout layout = printer.pageLayout();
    layout.setMargins(layout.minimumMargins());
    QBuffer pdf;
    pdf.open(QIODevice::WriteOnly);
    {
        QPdfWriter writer(&pdf);
        writer.setResolution(printer.resolution());
        writer.setPageLayout(layout);
        printPages(document, writer);
    }
    cups::submitPdf(chosen.printerName(), QString(), pdf.data());
#else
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
    printPages(document, printer);
    if (printer.printerState() == QPrinter::Error)
        throw Error(QStringLiteral("Printer selected is not valid"));
#endif
}

} // namespace quelvane
