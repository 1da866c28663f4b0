#pragma once

#include "data/AdoQuery.h"
#include "platform/RegionalFormats.h"

#include <QString>
#include <QStringList>
#include <vector>

namespace quelvane::test {

// What one opening of the query gave, read through the query's own cursor operations.
struct Opened
{
    QStringList names;
    std::vector<QStringList> rows;
    std::vector<int> positions;           // recNo() of each row
    std::vector<std::vector<bool>> nulls; // beside rows
    QString error;                        // of the opening or of a read; empty when all went well
};

// Sets the command text, opens, reads every field of every record, closes.
Opened openAll(AdoQuery& query, const QString& sql);

// The same through the forward-only road, rows as the sink was given them; positions stay empty.
// Each row is checked to come while the statement still runs: the record set holds none before it.
Opened streamAll(AdoQuery& query, const QString& sql);

// What differs between the static cursor's reading of the statement and the forward-only road's
// (error, names, texts, NULLs), or an empty text. Runs the statement twice.
QString roadsDiffer(AdoQuery& query, const QString& sql);

// The error text of opening the statement; empty when it opened.
QString openError(AdoQuery& query, const QString& sql);

// The error text of opening the statement and how long the opening took, for the deadlines.
struct TimedError
{
    QString error;
    qint64 elapsedMs = 0;
};
TimedError timedError(AdoQuery& query, const QString& sql);

// A statement and what it gives: the names of its columns and its rows.
struct ExpectedOpening
{
    const char* sql; // UTF-8
    QStringList names;
    std::vector<QStringList> rows;
};

// Opens each statement and expects it to open with no error and give its names and rows; each
// failure names its statement.
void expectOpens(AdoQuery& query, const std::vector<ExpectedOpening>& cases);

QString connectionStringFor(const QString& dataLinkPath);

} // namespace quelvane::test

#include <ostream>

// Readable failure messages for Qt strings.
inline void PrintTo(const QString& text, std::ostream* out)
{
    *out << '"' << text.toStdString() << '"';
}
inline void PrintTo(const QStringList& list, std::ostream* out)
{
    *out << '[' << list.join(QStringLiteral("|")).toStdString() << ']';
}
