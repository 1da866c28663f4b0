#pragma once

#include <QByteArray>
#include <QString>

namespace quelvane::cups {

// Asks the spooler whether the queue can take a job now; throws Error with the spooler's reason
// when it cannot be reached, does not know the queue, or holds the queue stopped.
void checkQueue(const QString& queue);

// Hands a PDF document to the spooler as one job with the given title; returns the job's number
// once the spooler has accepted the whole document, else throws Error with its reason.
int submitPdf(const QString& queue, const QString& title, const QByteArray& pdf);

} // namespace quelvane::cups
