#pragma once

#include <QString>
#include <QStringList>
#include <sql.h>
#include <sqlucode.h>

// Wide texts to and from the driver manager, and the diagnostics of a handle.
namespace quelvane::odbc {

const SQLWCHAR* wide(const QString& text);
QString fromWide(const SQLWCHAR* text, qsizetype length);
// A name or message the driver manager converted from a driver without wide entry points: it
// reports the narrow text's length in bytes, more than the characters it wrote.
QString fromWideWritten(const SQLWCHAR* text, qsizetype length);

struct Diagnostics
{
    QStringList states;
    QString text;
};

// Every diagnostic record of the handle, a line each with its SQLSTATE.
Diagnostics diagnosticsOf(SQLSMALLINT handleType, SQLHANDLE handle);

} // namespace quelvane::odbc
