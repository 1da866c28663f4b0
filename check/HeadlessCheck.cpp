/*
 * Runs one statement, streams its rows to a writer and judges the outcome against the thresholds.
 * The sink passes each record on and keeps the first cell of the first row; afterwards the row
 * count, that value and the duration each get a state, and the worst one wins. Failures from
 * loading, running and judging are gathered in that order and make the state Critical. The caller
 * passes the returned report to the writer's finish(), which ends the output.
 */
#include "check/HeadlessCheck.h"

#include "check/CheckWriter.h"
#include "data/AdoQuery.h"
#include "data/StatementFile.h"
#include "platform/Error.h"
#include "platform/RegionalFormats.h"

#include <cmath>
#include <QElapsedTimer>
#include <QLocale>
#include <QRegularExpression>
#include <QStringList>
#include <QVarLengthArray>

namespace quelvane {

namespace {

// Hands the fetched rows to the writer as the record set passes them on, keeping the first
// row's first value.
class WriterSink : public RowSink
{
public:
    // Keeps references only, so the report, the writer and the output must outlive the sink.
    WriterSink(const CheckReport& started, CheckWriter& writer, CheckOutput& out)
        : m_started(started), m_writer(writer), m_out(out)
    {
    }

    void start(const RecordSet& fields) override
    {
        m_names.clear();
        for (int i = 0; i < fields.fieldCount(); ++i)
            m_names.append(fields.fieldName(i));
        // These views point into m_names, which therefore must not change while they are in use.
        m_cells.assign(m_names.cbegin(), m_names.cend());
        m_nulls.resize(m_names.size());
        m_kinds.resize(m_names.size());
        m_writer.begin(m_started, CheckRow{m_cells, {}}, m_out);
    }

    void row(const RecordSet& record) override
    {
        for (int i = 0; i < record.fieldCount(); ++i) {
            m_cells[static_cast<std::size_t>(i)] = record.text(0, i);
            m_nulls[i] = record.isNull(0, i);
            m_kinds[i] = record.kind(0, i);
        }
        // A record without fields still counts as a row, but has no front cell to read.
        if (!m_anyRow && !m_cells.empty()) {
            // Copied, because m_cells holds only views and the next record replaces them.
            m_first = m_cells.front().toString();
            m_firstNull = m_nulls.front();
        }
        m_anyRow = true;
        m_writer.row(CheckRow{m_cells, std::span<const bool>(m_nulls.data(), m_nulls.size()),
                              std::span<const CellKind>(m_kinds.data(), m_kinds.size())},
                     m_out);
    }

    bool anyRow() const { return m_anyRow; }
    const QString& first() const { return m_first; }
    bool firstNull() const { return m_firstNull; }

private:
    const CheckReport& m_started;
    CheckWriter& m_writer;
    CheckOutput& m_out;
    QStringList m_names;
    std::vector<QStringView> m_cells;
    QVarLengthArray<bool, 16> m_nulls;
    QVarLengthArray<CellKind, 16> m_kinds;
    bool m_anyRow = false;
    QString m_first;
    bool m_firstNull = false;
};

CheckReport::State worse(CheckReport::State a, CheckReport::State b)
{
    // Relies on the enum's numbers rising with severity: Ok 0, Warning 1, Critical 2.
    return a > b ? a : b;
}

// Judges the first value; an empty text when it can be judged, else why not.
QString judgeValue(CheckReport& report, const WriterSink& sink, QChar decimalSeparator)
{
    if (!sink.anyRow())
        return QStringLiteral("no row to take the value from");
    if (sink.firstNull())
        return QStringLiteral("the value is NULL, not a number");
    const std::optional<ValueNumber> number = valueNumber(sink.first(), decimalSeparator);
    if (!number)
        return QStringLiteral("the value '%1' is not a number").arg(sink.first());
    // Reached only when all the tests above have passed, so a value that cannot be judged leaves
    // these fields untouched.
    report.value = number->value;
    report.valueText = sink.first();
    report.valueNumber = number->plain;
    return QString();
}

} // namespace

CheckReport::State stateFor(double value, const std::optional<ThresholdRange>& warning,
                            const std::optional<ThresholdRange>& critical)
{
    // Critical comes first, so a value that both ranges alert on is Critical. A range that is not
    // set never alerts.
    if (critical && critical->alerts(value))
        return CheckReport::Critical;
    if (warning && warning->alerts(value))
        return CheckReport::Warning;
    return CheckReport::Ok;
}

std::optional<ValueNumber> valueNumber(QStringView text, QChar decimalSeparator)
{
    // The separator is escaped because a bare '.' in a pattern matches any character. With ',' as
    // the separator, "12,5" and "-3E2" match, while "+5" and "1.234,5" do not: neither a plus sign
    // nor digit grouping is accepted.
    const QRegularExpression shape(QStringLiteral("^-?[0-9]+(?:%1[0-9]+)?([eE][-+]?[0-9]+)?$")
                                       .arg(QRegularExpression::escape(QString(decimalSeparator))));
    const QRegularExpressionMatch match = shape.match(text);
    if (!match.hasMatch())
        return std::nullopt;
    QString plain = text.toString();
    plain.replace(decimalSeparator, QLatin1Char('.'));
    bool ok = false;
    const double value = plain.toDouble(&ok);
    // The right shape is not enough: "1E999" matches the pattern but overflows a double, and is
    // refused here.
    if (!ok || !std::isfinite(value))
        return std::nullopt;
    // The digits as written, unless an exponent needs writing out.
    if (match.hasCaptured(1))
        plain = QString::number(value, 'f', QLocale::FloatingPointShortest);
    // With ',' as the separator, "12,50" gives 12.5 and the text "12.50", its last zero kept,
    // while "1,5E-5" gives the text "0.000015".
    return ValueNumber{value, plain};
}

QString timedOutText(std::chrono::seconds timeout)
{
    return QStringLiteral("timed out after %1 s").arg(timeout.count());
}

CheckReport runHeadlessCheck(const CheckRequest& request, CheckWriter& writer, CheckOutput& out)
{
    CheckReport report = request.started;
    report.checkedAt = QDateTime::currentDateTime();
    QElapsedTimer clock;
    clock.start();

    // Machines read the same texts whatever the locale of the shell or cron job that ran this.
    const RegionalFormats formats =
        writer.machineValues() ? RegionalFormats::machineFormats() : request.formats;
    AdoQuery query(formats);
    query.setConnectionString(request.connectionString);
    if (request.timeout)
        query.setCommandTimeout(std::min(AdoQuery::DefaultCommandTimeout, *request.timeout));

    // As the refresh cycle runs it: a statement that cannot be loaded leaves the command as it
    // was (none here), and both failures are told.
    QStringList failures;
    try {
        const QString statement = loadStatementFile(request.sqlFile);
        if (request.verbosity >= 3)
            report.detail.append(QStringLiteral("statement: ") + statement.trimmed());
        query.setCommandText(statement);
    } catch (...) {
        failures.append(exceptionMessage(std::current_exception()));
    }
    WriterSink sink(report, writer, out);
    try {
        report.rowCount = query.stream(sink);
    } catch (...) {
        // Rows may already have gone to the writer when this happens; CheckWriter::finish()
        // decides by what has left the output whether they can still be dropped.
        failures.append(exceptionMessage(std::current_exception()));
    }
    // Covers loading the file and writing the rows as well as the database's work, since the rows
    // are written while they are fetched.
    report.durationSeconds = static_cast<double>(clock.nsecsElapsed()) / 1e9;

    // Judged only after a run without failures, so a statement that failed is not also reported as
    // having no row.
    if (failures.isEmpty() && report.thresholds.onValue()) {
        const QString unjudged = judgeValue(report, sink, formats.decimalSeparator);
        if (!unjudged.isEmpty()) {
            failures.append(unjudged);
            report.valueUnjudged = true;
        }
    }
    if (!failures.isEmpty()) {
        // The statement's own timeout ends it at the check's deadline: one reason for both.
        if (request.timeout && clock.elapsed() >= std::chrono::milliseconds(*request.timeout).count())
            failures.prepend(timedOutText(*request.timeout));
        report.failed = true;
        report.errors = failures;
        report.state = CheckReport::Critical;
        // Matters when only the value could not be judged: the stream succeeded and had already
        // set a count.
        report.rowCount = 0;
        return report;
    }
    const CheckThresholds& ranges = report.thresholds;
    // Each measure can only raise the state: a count that is Ok, a value at Warning and a duration
    // at Critical end as Critical.
    report.state = stateFor(report.rowCount, ranges.warning, ranges.critical);
    if (report.value)
        report.state =
            worse(report.state, stateFor(*report.value, ranges.valueWarning, ranges.valueCritical));
    report.state =
        worse(report.state, stateFor(report.durationSeconds, ranges.timeWarning, ranges.timeCritical));
    return report;
}

} // namespace quelvane
