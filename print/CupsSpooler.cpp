#include "print/CupsSpooler.h"

#include "platform/Error.h"

#include <cups/cups.h>
#include <memory>

namespace quelvane::cups {

namespace {

struct IppFree
{
    void operator()(ipp_t* ipp) const { ippDelete(ipp); }
};
using Ipp = std::unique_ptr<ipp_t, IppFree>;

bool failed()
{
    return cupsLastError() > IPP_STATUS_OK_EVENTS_COMPLETE;
}

QString lastReason()
{
    return QString::fromUtf8(cupsLastErrorString());
}

// The spooler's answer as the operator reads it: what went wrong, then the spooler's own words.
[[noreturn]] void throwAnswer(ipp_status_t status, const QString& reason, const QString& stateMessage = {})
{
    QString text;
    if (status == IPP_STATUS_ERROR_SERVICE_UNAVAILABLE)
        text = QStringLiteral("The print spooler at %1 does not answer (%2)")
                   .arg(QString::fromUtf8(cupsServer()), reason);
    else if (status == IPP_STATUS_ERROR_NOT_FOUND)
        text = QStringLiteral("Printer selected is not valid: %1").arg(reason);
    else if (reason.isEmpty())
        text = QStringLiteral("The print spooler did not take the job");
    else
        text = reason;
    if (!stateMessage.isEmpty())
        text += QLatin1Char('\n') + stateMessage;
    throw Error(text);
}

[[noreturn]] void throwLastError()
{
    throwAnswer(cupsLastError(), lastReason());
}

struct QueueState
{
    int state = IPP_PSTATE_IDLE;
    QString message;
};

QueueState queueState(const QByteArray& queue)
{
    // The spooler takes the printers' path for classes too.
    char uri[HTTP_MAX_URI];
    httpAssembleURIf(HTTP_URI_CODING_ALL, uri, sizeof uri, "ipp", nullptr, "localhost", ippPort(),
                     "/printers/%s", queue.constData());
    ipp_t* request = ippNewRequest(IPP_OP_GET_PRINTER_ATTRIBUTES);
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr, uri);
    static const char* const wanted[] = {"printer-state", "printer-state-message"};
    ippAddStrings(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes", 2, nullptr, wanted);
    const Ipp response(cupsDoRequest(CUPS_HTTP_DEFAULT, request, "/"));
    if (!response || failed())
        throwLastError();
    QueueState found;
    if (ipp_attribute_t* state = ippFindAttribute(response.get(), "printer-state", IPP_TAG_ENUM))
        found.state = ippGetInteger(state, 0);
    if (ipp_attribute_t* message = ippFindAttribute(response.get(), "printer-state-message", IPP_TAG_TEXT))
        found.message = QString::fromUtf8(ippGetString(message, 0, nullptr));
    return found;
}

} // namespace

void checkQueue(const QString& queue)
{
    const QueueState found = queueState(queue.toUtf8());
    // A stopped queue still takes jobs, but holds them until someone starts it again: the report
    // would not come out while the operator believes it printed.
    if (found.state == IPP_PSTATE_STOPPED) {
        QString text = QStringLiteral("The printer %1 is stopped").arg(queue);
        if (!found.message.isEmpty())
            text += QStringLiteral(": ") + found.message;
        throw Error(text);
    }
}

int submitPdf(const QString& queue, const QString& title, const QByteArray& pdf)
{
    const QByteArray name = queue.toUtf8();
    const int job =
        cupsCreateJob(CUPS_HTTP_DEFAULT, name.constData(), title.toUtf8().constData(), 0, nullptr);
    if (job <= 0 || failed()) {
        const ipp_status_t status = cupsLastError();
        const QString reason = lastReason();
        // A queue that refuses jobs says why in its state message (cupsreject -r).
        QString stateMessage;
        if (status == IPP_STATUS_ERROR_NOT_ACCEPTING_JOBS) {
            try {
                stateMessage = queueState(name).message;
            } catch (const Error&) {
            }
        }
        throwAnswer(status, reason, stateMessage);
    }
    // A job the spooler has not got whole is taken back, so nothing half-made prints.
    const auto cancelAndThrow = [&] {
        const ipp_status_t status = cupsLastError();
        const QString reason = status == IPP_STATUS_OK ? QString() : lastReason();
        cupsCancelJob2(CUPS_HTTP_DEFAULT, name.constData(), job, 0);
        throwAnswer(status, reason);
    };
    if (cupsStartDocument(CUPS_HTTP_DEFAULT, name.constData(), job, nullptr, CUPS_FORMAT_PDF, 1) !=
        HTTP_STATUS_CONTINUE)
        cancelAndThrow();
    if (cupsWriteRequestData(CUPS_HTTP_DEFAULT, pdf.constData(), static_cast<size_t>(pdf.size())) !=
        HTTP_STATUS_CONTINUE)
        cancelAndThrow();
    if (cupsFinishDocument(CUPS_HTTP_DEFAULT, name.constData()) > IPP_STATUS_OK_EVENTS_COMPLETE)
        cancelAndThrow();
    return job;
}

} // namespace quelvane::cups
