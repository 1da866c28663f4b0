#pragma once

#include "platform/RegionalFormats.h"

#include <chrono>
#include <functional>
#include <QByteArray>
#include <QString>
#include <QTemporaryDir>

namespace quelvane::test {

// Fixed regional formats, so that value texts do not depend on the machine's locale.
RegionalFormats dottedFormats(); // decimal point, day-first date with dots, 24-hour time
RegionalFormats commaFormats();  // decimal comma, year-first date, time with dots

// Processes events until the condition holds or the deadline passes; returns the condition.
bool waitFor(const std::function<bool()>& condition,
             std::chrono::milliseconds deadline = std::chrono::seconds(10));

// Writes bytes to dir/name and returns the full path.
QString writeFile(const QTemporaryDir& dir, const QString& name, const QByteArray& bytes);

// Creates a SQLite database file at path by running script (aborts the test on error).
void makeSqliteDatabase(const QString& path, const QByteArray& script);

// A data-link file naming a SQLite database, as Windows writes them (UTF-16LE with BOM).
QString writeSqliteDataLink(const QTemporaryDir& dir, const QString& name, const QString& databasePath);

// The files a monitor reads, written into dir under the names its settings default to: the SQLite
// database made by `script` (transfers.db), the data-link file naming it (tramesk.udl) and the
// statement file holding `select` (query.sql).
struct MonitorFiles
{
    QString database;
    QString dataLink;
    QString statement;
};
MonitorFiles writeMonitorFiles(const QTemporaryDir& dir, const QByteArray& script, const QByteArray& select);

// Whether the whole suite is being run by the test command, which provides every real component;
// tests that need one fail instead of skipping then.
bool suiteRequiresAllComponents();

} // namespace quelvane::test
