#include "check/HeadlessCheck.h"

#include "check/CheckWriter.h"
#include "data/AdoQuery.h"
#include "data/StatementFile.h"
#include "platform/Error.h"

#include <QElapsedTimer>
#include <QStringList>
#include <QVarLengthArray>

namespace quelvane {

namespace {

constexpr std::chrono::seconds StatementTimeout{10};

// Hands the fetched rows to the writer as the record set passes them on.
class WriterSink : public RowSink
{
public:
    WriterSink(const CheckReport& started, CheckWriter& writer, CheckOutput& out)
        : m_started(started), m_writer(writer), m_out(out)
    {
    }

    void start(const RecordSet& fields) override
    {
        m_names.clear();
        for (int i = 0; i < fields.fieldCount(); ++i)
            m_names.append(fields.fieldName(i));
        m_cells.assign(m_names.cbegin(), m_names.cend());
        m_nulls.resize(m_names.size());
        m_writer.begin(m_started, CheckRow{m_cells, {}}, m_out);
    }

    void row(const RecordSet& record) override
    {
        for (int i = 0; i < record.fieldCount(); ++i) {
            m_cells[static_cast<std::size_t>(i)] = record.text(0, i);
            m_nulls[static_cast<std::size_t>(i)] = record.isNull(0, i);
        }
        m_writer.row(CheckRow{m_cells, std::span<const bool>(m_nulls.data(), m_nulls.size())}, m_out);
    }

private:
    const CheckReport& m_started;
    CheckWriter& m_writer;
    CheckOutput& m_out;
    QStringList m_names;
    std::vector<QStringView> m_cells;
    QVarLengthArray<bool, 16> m_nulls;
};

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

CheckReport runHeadlessCheck(const CheckRequest& request, CheckWriter& writer, CheckOutput& out)
{
    CheckReport report;
    report.caption = request.caption;
    report.checkedAt = QDateTime::currentDateTime();
    report.maxLines = request.maxLines;
    report.warning = request.warning;
    report.critical = request.critical;
    QElapsedTimer clock;
    clock.start();

    AdoQuery query(request.formats);
    query.setConnectionString(request.connectionString);
    if (request.timeout)
        query.setCommandTimeout(std::min(StatementTimeout, *request.timeout));

    // As the refresh cycle runs it: a statement that cannot be loaded leaves the command as it
    // was (none here), and both failures are told.
    QStringList failures;
    try {
        query.setCommandText(loadStatementFile(request.sqlFile));
    } catch (...) {
        failures.append(exceptionMessage(std::current_exception()));
    }
    try {
        WriterSink sink(report, writer, out);
        report.rowCount = query.stream(sink);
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
