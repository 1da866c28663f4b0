#include "print/CupsSpooler.h"

#include "platform/Error.h"
#include "print/SpoolerCall.h"

#include <algorithm>
#include <cups/cups.h>
#include <memory>

namespace quelvane::cups {

namespace {

using namespace std::chrono_literals;

// How often a wait on the spooler looks whether it should give up.
constexpr double GiveUpCheckSeconds = 0.25;
// A document goes out in pieces, each one a wait of its own: a large job on a slow link is no
// silent spooler.
constexpr qsizetype DocumentPiece = qsizetype{64} * 1024;

struct IppFree
{
    void operator()(ipp_t* ipp) const { ippDelete(ipp); }
};
using Ipp = std::unique_ptr<ipp_t, IppFree>;

bool failed()
{
    return cupsLastError() > IPP_STATUS_OK_EVENTS_COMPLETE;
}

// The client's reason for the last failure; a call that reports success has none (its text would
// read "successful-ok" or the system's "Success").
QString lastReason()
{
    return failed() ? QString::fromUtf8(cupsLastErrorString()) : QString();
}

int keepWaiting(http_t*, void* watch)
{
    return static_cast<SpoolerWatch*>(watch)->givesUp() ? 0 : 1;
}

// No password prompt from a thread without windows: a spooler that wants one refuses the print
// with its reason instead.
const char* noPassword(const char*, http_t*, const char*, const char*, void*)
{
    return nullptr;
}

QByteArray printerUri(const QByteArray& queue)
{
    // The spooler takes the printers' path for classes too.
    char uri[HTTP_MAX_URI];
    httpAssembleURIf(HTTP_URI_CODING_ALL, uri, sizeof uri, "ipp", nullptr, "localhost", ippPort(),
                     "/printers/%s", queue.constData());
    return uri;
}

} // namespace

struct Connection::QueueState
{
    int state = IPP_PSTATE_IDLE;
    QString message;
};

Connection::Connection(SpoolerWatch& watch, const QString& printer)
    : m_watch(watch), m_server(QString::fromUtf8(cupsServer())), m_printer(printer)
{
    cupsSetPasswordCB2(&noPassword, nullptr);
    m_watch.describe(m_server, m_printer);
}

Connection::~Connection()
{
    if (m_http)
        httpClose(m_http);
}

void Connection::setPrinter(const QString& printer)
{
    m_printer = printer;
    m_watch.describe(m_server, m_printer);
}

http_t* Connection::connection()
{
    if (m_http)
        return m_http;
    const auto connectWithin = std::chrono::duration_cast<std::chrono::milliseconds>(m_watch.deadline());
    {
        const SpoolerWatch::Wait wait(m_watch);
        m_http = httpConnect2(cupsServer(), ippPort(), nullptr, AF_UNSPEC, cupsEncryption(), 1,
                              static_cast<int>(connectWithin.count()), nullptr);
    }
    if (!m_http) {
        m_connectFailed = true;
        throwLastError();
    }
    httpSetTimeout(m_http, GiveUpCheckSeconds, &keepWaiting, &m_watch);
    return m_http;
}

void Connection::throwLastError()
{
    throwAnswer(cupsLastError(), lastReason());
}

// The spooler's answer as the operator reads it: what went wrong, then the spooler's own words.
void Connection::throwAnswer(int status, const QString& reason, const QString& stateMessage)
{
    if (m_watch.timedOut())
        throw m_watch.silence();
    QString text;
    if (status == IPP_STATUS_ERROR_SERVICE_UNAVAILABLE)
        throw spoolerDoesNotAnswer(m_server, m_printer,
                                   reason.isEmpty() ? QStringLiteral("no connection") : reason);
    if (status == IPP_STATUS_ERROR_NOT_FOUND)
        text = reason.isEmpty() ? QStringLiteral("Printer selected is not valid")
                                : QStringLiteral("Printer selected is not valid: %1").arg(reason);
    else if (reason.isEmpty())
        text = QStringLiteral("The print spooler did not take the job");
    else
        text = reason;
    if (!stateMessage.isEmpty())
        text += QLatin1Char('\n') + stateMessage;
    throw Error(text);
}

void Connection::expectAnswer()
{
    http_t* http = nullptr;
    try {
        http = connection();
    } catch (const Error&) {
        if (m_connectFailed && !m_watch.timedOut())
            return;
        throw;
    }
    const SpoolerWatch::Wait wait(m_watch);
    const Ipp response(cupsDoRequest(http, ippNewRequest(IPP_OP_CUPS_GET_DEFAULT), "/"));
    if (m_watch.timedOut())
        throw m_watch.silence();
}

Connection::QueueState Connection::queueState(const QByteArray& queue)
{
    http_t* http = connection();
    // Ours to free until it is handed over.
    Ipp request(ippNewRequest(IPP_OP_GET_PRINTER_ATTRIBUTES));
    ippAddString(request.get(), IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr,
                 printerUri(queue).constData());
    static const char* const WantedAttributes[] = {"printer-state", "printer-state-message"};
    ippAddStrings(request.get(), IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes", 2, nullptr,
                  WantedAttributes);
    Ipp response;
    {
        const SpoolerWatch::Wait wait(m_watch);
        response.reset(cupsDoRequest(http, request.release(), "/"));
    }
    if (!response || failed() || m_watch.timedOut())
        throwLastError();
    QueueState found;
    if (ipp_attribute_t* state = ippFindAttribute(response.get(), "printer-state", IPP_TAG_ENUM))
        found.state = ippGetInteger(state, 0);
    if (ipp_attribute_t* message = ippFindAttribute(response.get(), "printer-state-message", IPP_TAG_TEXT))
        found.message = QString::fromUtf8(ippGetString(message, 0, nullptr));
    return found;
}

void Connection::checkQueue(const QString& queue)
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

void Connection::cancelJob(const QByteArray& queue, int job)
{
    // After a silence the connection is in the middle of a request, and the spooler drops a
    // document it has not got whole anyway.
    if (m_watch.timedOut() || m_watch.cancelled())
        return;
    const SpoolerWatch::Wait wait(m_watch);
    cupsCancelJob2(m_http, queue.constData(), job, 0);
}

int Connection::submitPdf(const QString& queue, const QString& title, const QByteArray& pdf)
{
    const QByteArray name = queue.toUtf8();
    const QByteArray resource = "/printers/" + name;
    http_t* http = connection();

    // The job is made on this connection: the client's own job call looks the printer up on
    // connections of its own, which know no deadline.
    Ipp request(ippNewRequest(IPP_OP_CREATE_JOB));
    ippAddString(request.get(), IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr,
                 printerUri(name).constData());
    ippAddString(request.get(), IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr, cupsUser());
    ippAddString(request.get(), IPP_TAG_OPERATION, IPP_TAG_NAME, "job-name", nullptr,
                 title.toUtf8().constData());
    Ipp response;
    {
        const SpoolerWatch::Wait wait(m_watch);
        response.reset(cupsDoRequest(http, request.release(), resource.constData()));
    }
    int job = 0;
    if (response)
        if (ipp_attribute_t* id = ippFindAttribute(response.get(), "job-id", IPP_TAG_INTEGER))
            job = ippGetInteger(id, 0);
    if (job <= 0 || failed() || m_watch.timedOut()) {
        const ipp_status_t status = cupsLastError();
        const QString reason = lastReason();
        // A queue that refuses jobs says why in its state message (cupsreject -r).
        QString stateMessage;
        if (status == IPP_STATUS_ERROR_NOT_ACCEPTING_JOBS && !m_watch.timedOut()) {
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
        const QString reason = lastReason();
        cancelJob(name, job);
        throwAnswer(status, reason);
    };
    {
        const SpoolerWatch::Wait wait(m_watch);
        if (cupsStartDocument(http, name.constData(), job, nullptr, CUPS_FORMAT_PDF, 1) !=
            HTTP_STATUS_CONTINUE)
            cancelAndThrow();
    }
    for (qsizetype at = 0; at < pdf.size(); at += DocumentPiece) {
        const SpoolerWatch::Wait wait(m_watch);
        const qsizetype piece = std::min(DocumentPiece, pdf.size() - at);
        if (cupsWriteRequestData(http, pdf.constData() + at, static_cast<size_t>(piece)) !=
            HTTP_STATUS_CONTINUE)
            cancelAndThrow();
    }
    {
        const SpoolerWatch::Wait wait(m_watch);
        if (cupsFinishDocument(http, name.constData()) > IPP_STATUS_OK_EVENTS_COMPLETE || m_watch.timedOut())
            cancelAndThrow();
    }
    return job;
}

} // namespace quelvane::cups
