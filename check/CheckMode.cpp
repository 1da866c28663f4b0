#include "check/CheckMode.h"

#include "check/CheckWatchdog.h"
#include "check/HeadlessCheck.h"
#include "platform/Error.h"
#include "platform/IntConv.h"
#include "platform/SettingsFile.h"
#include "platform/SystemCalls.h"

#include <QFileInfo>
#include <QTextStream>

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
// writer of its own, plain writes and an end at once.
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
    CheckOutput out(CheckOutput::standard(StandardStream::Output));
    writer->writeFailure(report, rowsOut, out);
    const bool written = out.finish() != CheckOutput::Failed;
    if (!writer->carriesFailures() || !written) {
        const QByteArray line = "quelvane: " + report.error().toUtf8() + '\n';
        writeAll(StandardStream::Error, line);
    }
    endProcessNow(written ? writer->exitStatus(report) : CheckReport::Critical);
}

// The writer and output of one check, and how it ends whichever way it went.
class CheckEnd
{
public:
    CheckEnd(CheckFormat format, QTextStream& err)
        : m_writer(CheckWriter::make(format)), m_out(CheckOutput::standard(StandardStream::Output)),
          m_err(err),
          // An engine that reads standard error with the output would take an error line for the
          // output, so a format that tells failures itself keeps standard error quiet.
          m_quiet(m_writer->carriesFailures())
    {
    }

    CheckWriter& writer() { return *m_writer; }
    CheckOutput& out() { return m_out; }
    bool quiet() const { return m_quiet; }

    void tell(const QString& message)
    {
        if (!m_quiet)
            complain(m_err, message);
    }

    // The end of every check that wrote its output.
    int finish(const CheckReport& report)
    {
        if (!m_quiet) {
            for (const QString& line : QStringList(report.note) + report.detail) {
                if (!line.isEmpty())
                    complain(m_err, line);
            }
        }
        m_writer->finish(report, m_out);
        // Output that did not reach its reader is no answer: a full disk fails the check. A reader
        // that closed it early (head) chose to read no more, and the check's status stands.
        if (m_out.finish() == CheckOutput::Failed) {
            complain(m_err, QStringLiteral("cannot write the rows to standard output"));
            return static_cast<int>(CheckReport::Critical);
        }
        return m_writer->exitStatus(report);
    }

    // A check that cannot start still answers in its format.
    int failBeforeRunning(const CheckReport& started, const QString& reason)
    {
        CheckReport report = started;
        report.failed = true;
        report.errors = QStringList{reason};
        report.checkedAt = QDateTime::currentDateTime();
        tell(report.error());
        return finish(report);
    }

private:
    std::unique_ptr<CheckWriter> m_writer;
    CheckOutput m_out;
    QTextStream& m_err;
    bool m_quiet;
};

// What the report starts with, before the settings are read.
CheckReport startedReport(const CheckOptions& options, const QString& settingsPath)
{
    CheckReport started;
    started.settingsPath = settingsPath;
    started.labels = options.labels;
    started.thresholds = options.thresholds;
    started.maxLines = options.maxLines;
    if (options.verbosity >= 1)
        started.note = QStringLiteral("settings ") + settingsPath;
    return started;
}

// The monitor takes defaults when its own file is missing; a file named on the command line that
// cannot be read is a mistake worth stopping for. Throws the reason the check cannot start.
SettingsFile readSettings(const QString& path, bool named)
{
    if (named) {
        const QFileInfo info(path);
        if (!info.isFile() || !info.isReadable())
            throw Error(QStringLiteral("cannot read the settings file '%1'").arg(path));
    }
    return SettingsFile::read(path);
}

// The period means nothing to a single cycle, but the monitor would stop applying these settings
// at a bad one: the warning that says so, or an empty text.
QString periodWarning(const SettingsFile& settings)
{
    try {
        strToInt64(settings.timer);
        return QString();
    } catch (...) {
        return QStringLiteral("warning: Timer: %1; the monitor would not apply these settings")
            .arg(exceptionMessage(std::current_exception()));
    }
}

// The files named on the command line before the settings' own.
CheckRequest buildRequest(const CheckOptions& options, CheckReport started, const SettingsFile& settings,
                          const RegionalFormats& formats)
{
    CheckRequest request;
    request.started = std::move(started);
    const QString udl = againstCurrentFolder(options.udlFile.isEmpty() ? settings.udl : options.udlFile);
    request.connectionString = dataLinkConnectionString(udl);
    request.sqlFile = againstCurrentFolder(options.sqlFile.isEmpty() ? settings.sqlFile : options.sqlFile);
    request.timeout = options.timeout;
    request.maxLines = options.maxLines;
    request.formats = formats;
    request.verbosity = options.verbosity;
    if (options.verbosity >= 2)
        request.started.detail = configurationDetail(request.started, request, udl);
    return request;
}

// Runs the check, under its deadline when it has one, and ends it.
int runAndFinish(CheckFormat format, const CheckRequest& request, CheckEnd& end)
{
    std::optional<CheckWatchdog> watchdog;
    if (request.timeout) {
        const QDateTime startedAt = QDateTime::currentDateTime();
        watchdog.emplace(*request.timeout, [format, &end, &request, startedAt] {
            endTimedOut(format, end.out(), request, startedAt);
        });
    }
    const CheckReport report = runHeadlessCheck(request, end.writer(), end.out());
    if (watchdog)
        watchdog->disarm();

    for (const QString& failure : report.errors)
        end.tell(failure);
    return end.finish(report);
}

} // namespace

int runCheck(const CheckOptions& options, const RegionalFormats& formats, QTextStream& err)
{
    CheckEnd end(options.format, err);
    const QString settingsPath =
        againstCurrentFolder(options.settingsFile.isEmpty() ? settingsFilePath() : options.settingsFile);
    CheckReport started = startedReport(options, settingsPath);
    SettingsFile settings;
    try {
        settings = readSettings(settingsPath, !options.settingsFile.isEmpty());
    } catch (...) {
        return end.failBeforeRunning(started, exceptionMessage(std::current_exception()));
    }
    started.caption = settings.caption;
    if (const QString warning = periodWarning(settings); !warning.isEmpty()) {
        if (end.quiet())
            started.warnings.append(warning);
        else
            end.tell(warning);
    }
    const CheckRequest request = buildRequest(options, std::move(started), settings, formats);
    return runAndFinish(options.format, request, end);
}

int reportUsageError(CheckFormat format, const QString& error, QTextStream& err)
{
    const std::unique_ptr<CheckWriter> writer = CheckWriter::make(format);
    CheckOutput out(CheckOutput::standard(StandardStream::Output));
    if (!writer->writeUsageError(error, out)) {
        err << "quelvane: " << error << " (see quelvane --help)\n";
        err.flush();
    }
    out.finish();
    return writer->usageErrorStatus();
}

int informationStatus(CheckFormat format)
{
    return CheckWriter::make(format)->informationStatus();
}

} // namespace quelvane
