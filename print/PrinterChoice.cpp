#include "print/PrinterChoice.h"

#include "platform/Error.h"
#include "print/SpoolerCall.h"

#include <memory>
#include <QAbstractTextDocumentLayout>
#include <QPageLayout>
#include <QPrinter>
#include <QTextDocument>
#include <QTextOption>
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
void printPages(QTextDocument& pages, QPagedPaintDevice& device)
{
    pages.setDocumentMargin(0);
    pages.documentLayout()->setPaintDevice(&device);
    pages.setPageSize(QSizeF(device.width(), device.height()));
    pages.print(&device);
}

// One print, as its thread sees it: copies of what it prints and of the choice so far, and the
// printer it found.
struct PrintJob
{
    QString text;
    QFont font;
    QTextOption option;
    std::optional<QPrinterInfo> chosen;
    PrinterChoice::DefaultLookup findDefault;
    std::optional<QPrinterInfo> found;

    void run(SpoolerWatch& watch);

private:
    const QPrinterInfo& chosenPrinter(SpoolerWatch& watch);
    // The text box's document made again on this thread (a document belongs to the thread that
    // made it).
    std::unique_ptr<QTextDocument> pages() const
    {
        auto document = std::make_unique<QTextDocument>();
        document->setDefaultFont(font);
        document->setDefaultTextOption(option);
        document->setPlainText(text);
        return document;
    }
};

const QPrinterInfo& PrintJob::chosenPrinter(SpoolerWatch& watch)
{
    if (!chosen) {
        QPrinterInfo info;
        {
            const SpoolerWatch::Wait wait(watch);
            info = findDefault ? findDefault() : QPrinterInfo();
        }
        if (info.isNull())
            throw Error(QStringLiteral("There is no default printer currently selected"));
        found = info;
        chosen = std::move(info);
    }
    return *chosen;
}

#ifdef QUELVANE_HAVE_CUPS
void PrintJob::run(SpoolerWatch& watch)
{
    cups::Connection spooler(watch, chosen ? chosen->printerName() : QString());
    // The lookups of the print support wait on the spooler without a deadline: a spooler that
    // does not answer our own request is not asked through them.
    if (!chosen)
        spooler.expectAnswer();
    const QPrinterInfo& printerInfo = chosenPrinter(watch);
    spooler.setPrinter(printerInfo.printerName());
    // Rendered here and handed to the spooler ourselves, so that its answer is known: a job it
    // accepted, or its reason for refusing.
    spooler.checkQueue(printerInfo.printerName());
    QPageLayout layout;
    int resolution = 0;
    {
        const SpoolerWatch::Wait wait(watch);
        const QPrinter printer(printerInfo, QPrinter::HighResolution);
        layout = printer.pageLayout();
        resolution = printer.resolution();
    }
    // The whole printable area: the page less only what the printer itself cannot print on.
    layout.setMargins(layout.minimumMargins());
    QBuffer pdf;
    pdf.open(QIODevice::WriteOnly);
    {
        QPdfWriter writer(&pdf);
        writer.setResolution(resolution);
        writer.setPageLayout(layout);
        printPages(*pages(), writer);
    }
    if (watch.cancelled())
        return;
    spooler.submitPdf(printerInfo.printerName(), QString(), pdf.data());
}
#else
void PrintJob::run(SpoolerWatch& watch)
{
    const QPrinterInfo& chosenInfo = chosenPrinter(watch);
    const SpoolerWatch::Wait wait(watch);
    QPrinter printer(chosenInfo, QPrinter::HighResolution);
    // A printer that has gone away since it was chosen leaves the engine without a device (it
    // would silently print nowhere), and Qt falls back to a PDF file when it has no print support.
    if (!printer.isValid() || printer.outputFormat() != QPrinter::NativeFormat ||
        printer.printerName() != chosenInfo.printerName())
        throw Error(QStringLiteral("Printer selected is not valid"));
    // The whole printable area: the page less only what the printer itself cannot print on.
    printer.setFullPage(false);
    const QPageLayout layout = printer.pageLayout();
    printer.setPageMargins(layout.minimumMargins(), layout.units());
    printer.setDocName(QString());
    printPages(*pages(), printer);
    if (printer.printerState() == QPrinter::Error)
        throw Error(QStringLiteral("Printer selected is not valid"));
}
#endif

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

void PrinterChoice::print(const QTextDocument& document)
{
    // The GUI thread handles events while a print is under way, so a second print may be asked for
    // meanwhile, from this window or another.
    if (m_printing)
        throw Error(QStringLiteral("Printing in progress"));
    const PrintingFlag printing(m_printing);

    auto job = std::make_shared<PrintJob>();
    job->text = document.toRawText();
    // A font of its own: a font shared with the GUI thread caches the GUI thread's glyphs.
    job->font.fromString(document.defaultFont().toString());
    job->option = document.defaultTextOption();
    job->chosen = m_chosen;
    job->findDefault = m_findDefault;
    std::exception_ptr error;
    if (runOffGuiThread([job](SpoolerWatch& watch) { job->run(watch); }, error) == CallEnd::ApplicationEnds)
        return;
    // A printer found is kept, whatever became of the print on it.
    if (!m_chosen && job->found)
        m_chosen = job->found;
    if (error)
        std::rethrow_exception(error);
}

} // namespace quelvane
