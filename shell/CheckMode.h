#pragma once

#include <QString>

class QTextStream;

namespace quelvane {

// Exit statuses of the check, as monitoring systems read them: OK, WARNING, CRITICAL.
enum CheckStatus
{
    CheckNoRows = 0,
    CheckRowsWaiting = 1,
    CheckFailed = 2
};

// One refresh cycle without a window: the settings are read from settingsPath (the file beside the
// executable when empty), the statement is run as the monitor runs it, and on success the field
// names and the rows go to out as delimited text, one line each. Failures go to err; no password
// or connection string is ever written.
int runCheck(const QString& settingsPath, QTextStream& out, QTextStream& err);

} // namespace quelvane
