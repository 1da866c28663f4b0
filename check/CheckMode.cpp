#include "check/CheckMode.h"

#include "check/CheckWatchdog.h"
#include "check/HeadlessCheck.h"
#include "platform/Error.h"
#include "platform/IntConv.h"
#include "platform/SettingsFile.h"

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

// Engines run checks from "/", cron from the home folder: a relative name is taken against the
// current folder here, so that every error about the file names the folder it was looked for in.
QString againstCurrentFolder(const QString& name)
{
    return name.isEmpty() ? name : QFileInfo(name).absoluteFilePath();
}

QString rangesText(const CheckThresholds& ranges)
{
    QStringList given;
    const auto add = [&](const char* name, const std::optional<ThresholdRange>& range) {
        if (range)
            given.append(QLatin1String(name) + QLatin1Char(' ') + range->text());
    };
    add("rows warning", ranges.warning);
    add("rows critical", ranges.critical);
    add("value warning", ranges.valueWarning);
    add("value critical", ranges.valueCritical);
    add("time warning", ranges.timeWarning);
    add("time critical", ranges.timeCritical);
    return given.isEmpty() ? QStringLiteral("none") : given.join(QLatin1String(", "));
}

// What -vv tells: the check as it was set up.
QStringList configurationDetail(const CheckReport& started, const CheckRequest& request, const QString& udl)
{
    return {QStringLiteral("settings: ") + started.settingsPath,
            QStringLiteral("caption: ") + started.caption,
            QStringLiteral("data link: ") + udl,
            QStringLiteral("statement file: ") + request.sqlFile,
            QStringLiteral("ranges: ") + rangesText(started.thresholds),
            QStringLiteral("timeout: ") + (request.timeout
                                               ? QStringLiteral("%1 s").arg(request.timeout->count())
                                               : QStringLiteral("none"))};
}

// The failure output of a check past its deadline, written from the watchdog's thread while the
// check itself may still be inside the driver or writing its rows: hence the output taken over, a
// writer of its own, plain writes and _exit.
[[noreturn]] void endTimedOut(CheckFormat format, CheckOutput& rows, const CheckRequest& request,
                              const QDateTime& started)
{
    const bool rowsOut = rows.takeOver();
    CheckReport report = request.started;
    report.failed = true;
    report.errors = QStringList{timedOutText(*request.timeout)};
    report.durationSeconds = static_cast<double>(request.timeout->count());
    report.checkedAt = started;
    const std::unique_ptr<CheckWriter> writer = CheckWriter::make(format);
    CheckOutput out(CheckOutput::descriptor(STDOUT_FILENO));
    writer->writeFailure(report, rowsOut, out);
    const bool written = out.finish() != CheckOutput::Failed;
    if (!writer->carriesFailures() || !written) {
        const QByteArray line = "quelvane: " + report.error().toUtf8() + '\n';
        [[maybe_unused]] const ssize_t sent = ::write(STDERR_FILENO, line.constData(), line.size());
    }
    ::_exit(written ? writer->exitStatus(report) : CheckReport::Critical);
}

} // namespace

int runCheck(const CommandLine& command, const RegionalFormats& formats, QTextStream& err)
{
    const std::unique_ptr<CheckWriter> writer = CheckWriter::make(command.format);
    CheckOutput out(CheckOutput::descriptor(STDOUT_FILENO));
    // An engine that reads standard error with the output would take an error line for the output,
    // so a format that tells failures itself keeps standard error quiet.
    const bool quiet = writer->carriesFailures();
    const auto tell = [&](const QString& message) {
        if (!quiet)
            complain(err, message);
    };
    // The end of every check that wrote its output.
    const auto ended = [&](const CheckReport& report) {
        if (!quiet) {
            for (const QString& line : QStringList(report.note) + report.detail) {
                if (!line.isEmpty())
                    complain(err, line);
            }
        }
        writer->finish(report, out);
        // Output that did not reach its reader is no answer: a full disk fails the check. A reader
        // that closed it early (head) chose to read no more, and the check's status stands.
        if (out.finish() == CheckOutput::Failed) {
            complain(err, QStringLiteral("cannot write the rows to standard output"));
            return static_cast<int>(CheckReport::Critical);
        }
        return writer->exitStatus(report);
    };

    const QString settingsPath =
        againstCurrentFolder(command.settingsFile.isEmpty() ? settingsFilePath() : command.settingsFile);
    CheckRequest request;
    CheckReport& started = request.started;
    started.settingsPath = settingsPath;
    started.labels = command.labels;
    started.thresholds = command.thresholds;
    started.maxLines = command.maxLines;
    if (command.verbosity >= 1)
        started.note = QStringLiteral("settings ") + settingsPath;

    // A check that cannot start still answers in its format.
    const auto failBeforeRunning = [&](const QString& reason) {
        CheckReport report = started;
        report.failed = true;
        report.errors = QStringList{reason};
        report.checkedAt = QDateTime::currentDateTime();
        tell(report.error());
        return ended(report);
    };

    // The monitor takes defaults when its own file is missing; a file named on the command line
    // that cannot be read is a mistake worth stopping for.
    if (!command.settingsFile.isEmpty()) {
        const QFileInfo info(settingsPath);
        if (!info.isFile() || !info.isReadable())
            return failBeforeRunning(QStringLiteral("cannot read the settings file '%1'").arg(settingsPath));
    }
    SettingsFile settings;
    try {
        settings = SettingsFile::read(settingsPath);
    } catch (...) {
        return failBeforeRunning(exceptionMessage(std::current_exception()));
    }
    started.caption = settings.caption;

    // The period means nothing to a single cycle, but the monitor would stop applying these
    // settings at a bad one, so say so.
    try {
        strToInt64(settings.timer);
    } catch (...) {
        const QString warning =
            QStringLiteral("warning: Timer: %1; the monitor would not apply these settings")
                .arg(exceptionMessage(std::current_exception()));
        if (quiet)
            started.warnings.append(warning);
        else
            complain(err, warning);
    }

    const QString udl = againstCurrentFolder(command.udlFile.isEmpty() ? settings.udl : command.udlFile);
    request.connectionString = dataLinkConnectionString(udl);
    request.sqlFile = againstCurrentFolder(command.sqlFile.isEmpty() ? settings.sqlFile : command.sqlFile);
    request.timeout = command.timeout;
    request.maxLines = command.maxLines;
    request.formats = formats;
    request.verbosity = command.verbosity;
    if (command.verbosity >= 2)
        started.detail = configurationDetail(started, request, udl);

    std::optional<CheckWatchdog> watchdog;
    if (request.timeout) {
        const QDateTime startedAt = QDateTime::currentDateTime();
        watchdog.emplace(*request.timeout, [&command, &out, &request, startedAt] {
            endTimedOut(command.format, out, request, startedAt);
        });
    }
    const CheckReport report = runHeadlessCheck(request, *writer, out);
    if (watchdog)
        watchdog->disarm();

    for (const QString& failure : report.errors)
        tell(failure);
    return ended(report);
}

int reportUsageError(const CommandLine& command, QTextStream& err)
{
    const std::unique_ptr<CheckWriter> writer = CheckWriter::make(command.format);
    CheckOutput out(CheckOutput::descriptor(STDOUT_FILENO));
    if (!writer->writeUsageError(command.error, out)) {
        err << "quelvane: " << command.error << " (see quelvane --help)\n";
        err.flush();
    }
    out.finish();
    return writer->usageErrorStatus();
}

int informationStatus(const CommandLine& command)
{
    return CheckWriter::make(command.format)->informationStatus();
}

} // namespace quelvane
