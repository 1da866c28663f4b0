#include "shell/CheckMode.h"

#include "check/CheckWatchdog.h"
#include "check/HeadlessCheck.h"
#include "platform/Error.h"
#include "platform/IntConv.h"
#include "shell/SettingsFile.h"

#include <QFileInfo>
#include <QTextStream>
#include <unistd.h>

namespace quelvane {

namespace {

void complain(QTextStream& err, const QString& message)
{
    err << "quelvane: " << message << '\n';
    err.flush();
}

// The failure output of a check past its deadline, written from the watchdog's thread while the
// check itself may still be inside the driver or writing its rows: hence the output taken over, a
// writer of its own, plain writes and _exit.
[[noreturn]] void endTimedOut(CheckFormat format, CheckOutput& rows, const CheckRequest& request,
                              const QDateTime& started)
{
    const bool rowsOut = rows.takeOver();
    CheckReport report;
    report.caption = request.caption;
    report.failed = true;
    report.errors = QStringList{timedOutText(*request.timeout)};
    report.durationSeconds = static_cast<double>(request.timeout->count());
    report.checkedAt = started;
    CheckOutput out(CheckOutput::descriptor(STDOUT_FILENO));
    CheckWriter::make(format)->writeFailure(report, rowsOut, out);
    out.finish();
    const QByteArray line = "quelvane: " + report.error().toUtf8() + '\n';
    [[maybe_unused]] const ssize_t written = ::write(STDERR_FILENO, line.constData(), line.size());
    ::_exit(CheckReport::Critical);
}

} // namespace

int runCheck(const CommandLine& command, const RegionalFormats& formats, QTextStream& err)
{
    const std::unique_ptr<CheckWriter> writer = CheckWriter::make(command.format);
    CheckOutput out(CheckOutput::descriptor(STDOUT_FILENO));

    // A check that cannot start still answers in its format.
    const auto failBeforeRunning = [&](const QString& reason) {
        CheckReport report;
        report.failed = true;
        report.errors = QStringList{reason};
        report.checkedAt = QDateTime::currentDateTime();
        complain(err, report.error());
        writer->finish(report, out);
        out.finish();
        return CheckReport::Critical;
    };

    // The monitor takes defaults when its own file is missing; a file named on the command line
    // that cannot be read is a mistake worth stopping for.
    const QString& settingsPath = command.settingsFile;
    if (!settingsPath.isEmpty()) {
        const QFileInfo info(settingsPath);
        if (!info.isFile() || !info.isReadable())
            return failBeforeRunning(QStringLiteral("cannot read the settings file '%1'").arg(settingsPath));
    }
    SettingsFile settings;
    try {
        settings = SettingsFile::read(settingsPath.isEmpty() ? settingsFilePath() : settingsPath);
    } catch (...) {
        return failBeforeRunning(exceptionMessage(std::current_exception()));
    }

    // The period means nothing to a single cycle, but the monitor would stop applying these
    // settings at a bad one, so say so.
    try {
        strToInt64(settings.timer);
    } catch (...) {
        complain(err, QStringLiteral("warning: Timer: %1; the monitor would not apply these settings")
                          .arg(exceptionMessage(std::current_exception())));
    }

    CheckRequest request;
    request.caption = settings.caption;
    request.connectionString = dataLinkConnectionString(settings.udl);
    request.sqlFile = settings.sqlFile;
    request.warning = command.warning;
    request.critical = command.critical;
    request.timeout = command.timeout;
    request.maxLines = command.maxLines;
    request.formats = formats;

    std::optional<CheckWatchdog> watchdog;
    if (request.timeout) {
        const QDateTime started = QDateTime::currentDateTime();
        watchdog.emplace(*request.timeout, [&command, &out, &request, started] {
            endTimedOut(command.format, out, request, started);
        });
    }
    const CheckReport report = runHeadlessCheck(request, *writer, out);
    if (watchdog)
        watchdog->disarm();

    for (const QString& failure : report.errors)
        complain(err, failure);
    writer->finish(report, out);
    // Output that did not reach its reader is no answer: a full disk fails the check. A reader
    // that closed it early (head) chose to read no more, and the check's status stands.
    if (out.finish() == CheckOutput::Failed) {
        complain(err, QStringLiteral("cannot write the rows to standard output"));
        return CheckReport::Critical;
    }
    return report.state;
}

int reportUsageError(const CommandLine& command, QTextStream& err)
{
    err << "quelvane: " << command.error << " (see quelvane --help)\n";
    err.flush();
    const std::unique_ptr<CheckWriter> writer = CheckWriter::make(command.format);
    CheckOutput out(CheckOutput::descriptor(STDOUT_FILENO));
    writer->writeUsageError(command.error, out);
    out.finish();
    return writer->usageErrorStatus();
}

} // namespace quelvane
