#include "check/HeadlessCheck.h"

#include "data/AdoQuery.h"
#include "monitor/RefreshCycle.h"
#include "platform/Error.h"

#include <QElapsedTimer>
#include <QStringList>

namespace quelvane {

namespace {

constexpr std::chrono::seconds StatementTimeout{10};

} // namespace

CheckReport::State stateForRows(int rows, const std::optional<ThresholdRange>& warning,
                                const std::optional<ThresholdRange>& critical)
{
    if (critical && critical->alerts(rows))
        return CheckReport::Critical;
    if (warning && warning->alerts(rows))
        return CheckReport::Warning;
    return CheckReport::Ok;
}

QString timedOutText(std::chrono::seconds timeout)
{
    return QStringLiteral("timed out after %1 s").arg(timeout.count());
}

CheckReport runHeadlessCheck(const CheckRequest& request)
{
    CheckReport report;
    report.caption = request.caption;
    report.checkedAt = QDateTime::currentDateTime();
    report.maxLines = request.maxLines;
    if (request.warning)
        report.warningRange = request.warning->text();
    if (request.critical)
        report.criticalRange = request.critical->text();
    QElapsedTimer clock;
    clock.start();

    AdoQuery query;
    query.setConnectionString(request.connectionString);
    if (request.timeout)
        query.setCommandTimeout(std::min(StatementTimeout, *request.timeout));
    RefreshCycle cycle(query, report.grid);

    QStringList failures;
    try {
        cycle.run(request.sqlFile, [&](const RefreshOutcome& outcome) {
            if (outcome.kind == RefreshOutcome::ResultOpened)
                report.rowCount = outcome.recordCount;
            else
                failures.append(outcome.message);
        });
    } catch (...) {
        failures.append(exceptionMessage(std::current_exception()));
    }
    report.durationSeconds = static_cast<double>(clock.nsecsElapsed()) / 1e9;

    if (!failures.isEmpty()) {
        // The statement's own timeout ends it at the check's deadline: one reason for both.
        if (request.timeout && clock.elapsed() >= std::chrono::milliseconds(*request.timeout).count())
            failures.prepend(timedOutText(*request.timeout));
        report.failed = true;
        report.errors = failures;
        report.state = CheckReport::Critical;
        report.rowCount = 0;
        return report;
    }
    report.state = stateForRows(report.rowCount, request.warning, request.critical);
    return report;
}

} // namespace quelvane
