#include "print/PrintWindows.h"

#include "monitor/ResultGrid.h"
#include "print/ReportBuilder.h"
#include "print/SpoolerCall.h"
#include "print/TPrintForm.h"

#include <QDateTime>

namespace quelvane {

namespace {

using namespace std::chrono_literals;

// How long the exit sequence waits for the prints it gives up to end.
constexpr std::chrono::milliseconds ExitWait = 2s;

} // namespace

PrintWindows::PrintWindows(RegionalFormats formats) : m_formats(std::move(formats)) {}

PrintWindows::~PrintWindows()
{
    for (auto it = m_windows.rbegin(); it != m_windows.rend(); ++it)
        delete it->data();
    // A print still waiting on the spooler does not hold the exit up.
    windDownSpoolerCalls(ExitWait);
}

TPrintForm* PrintWindows::openReport(const QString& caption, const ResultGrid& grid)
{
    std::erase_if(m_windows, [](const QPointer<TPrintForm>& window) { return window.isNull(); });
    auto* form = new TPrintForm();
    m_windows.emplace_back(form);
    PrintForm = form;

    form->appendLines(reportLines(caption, QDateTime::currentDateTime(), m_formats, grid));

    // Shown before printing, so a failed print leaves the report on screen to print again.
    form->show();
    form->printReport();
    return form;
}

} // namespace quelvane
