#pragma once

#include <QByteArray>
#include <QString>

typedef struct _http_s http_t; // NOLINT(bugprone-reserved-identifier): libcups's own name

namespace quelvane {
class SpoolerWatch;
}

namespace quelvane::cups {

// A connection of the print's own to the spooler, whose every wait gives up at the watch's
// deadline or once the print is given up. Failures are thrown as Error with the spooler's reason.
class Connection
{
public:
    // Connects to the spooler the CUPS client is set up for (CUPS_SERVER, client.conf, the
    // default socket); `printer` is the printer named in the messages, empty when none is chosen.
    Connection(SpoolerWatch& watch, const QString& printer);
    ~Connection();
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    // Whether the spooler answers a request at all; throws only when it lets the deadline pass.
    // (A spooler that is not running at all has no default printer to offer either.)
    void expectAnswer();

    // Asks the spooler whether the queue can take a job now; throws when it cannot be reached,
    // does not know the queue, or holds the queue stopped.
    void checkQueue(const QString& queue);

    // Hands a PDF document to the spooler as one job with the given title; returns the job's
    // number once the spooler has accepted the whole document.
    int submitPdf(const QString& queue, const QString& title, const QByteArray& pdf);

    // Names the printer in the messages from now on.
    void setPrinter(const QString& printer);

private:
    http_t* connection();
    [[noreturn]] void throwLastError();
    [[noreturn]] void throwAnswer(int status, const QString& reason, const QString& stateMessage = {});
    struct QueueState;
    QueueState queueState(const QByteArray& queue);
    void cancelJob(const QByteArray& queue, int job);

    SpoolerWatch& m_watch;
    QString m_server;
    QString m_printer;
    http_t* m_http = nullptr;
    bool m_connectFailed = false;
};

} // namespace quelvane::cups
