/*
 * Runs a command text over a connection made on demand, and either holds the whole result behind a
 * cursor or streams the records to a sink. Both ways go through fetch(). A held result is what
 * makes the query active: changing the command or the connection string drops it, and the cursor
 * and field readers reach it through result(), which throws while the query is closed.
 */
#include "data/AdoQuery.h"

#include "data/DataLink.h"
#include "data/ParamScan.h"
#include "platform/Error.h"

#include <new>

namespace quelvane {

AdoQuery::AdoQuery(RegionalFormats formats) : m_formats(std::move(formats)) {}

AdoQuery::~AdoQuery() = default;

void AdoQuery::setConnectionString(const QString& connectionString)
{
    if (connectionString == m_connectionString)
        return;
    // A connection made from the old string does not belong to the new one.
    m_result.reset();
    m_connection.reset();
    m_connectionString = connectionString;
}

void AdoQuery::setCommandText(const QString& text)
{
    if (text == m_commandText)
        return;
    // No connection attempt here: the connection is made when the query is opened.
    m_result.reset();
    m_commandText = text;
}

// Activating an open query does not run the command again; a caller that wants fresh records has
// to close it first.
void AdoQuery::setActive(bool active)
{
    if (!active) {
        m_result.reset();
        return;
    }
    if (!m_result)
        open();
}

void AdoQuery::open()
{
    FetchPlan plan;
    plan.heldBytesLimit = m_heldResultLimit;
    // If the fetch throws, m_result stays empty and the query remains closed.
    m_result = fetch(plan);
    m_record = 0;
}

int AdoQuery::stream(RowSink& rows)
{
    setActive(false);
    FetchPlan plan;
    plan.rows = &rows;
    const RecordSet rest = fetch(plan);
    // This is checked after the fetch has returned, so the sink may already have received records
    // when it throws.
    if (!rest.forwardingError().isEmpty())
        throw Error(rest.forwardingError());
    return rest.recordCount();
}

RecordSet AdoQuery::fetch(const FetchPlan& fetching)
{
    if (m_commandText.isEmpty())
        throw Error(QStringLiteral("Command text was not set for the command object"));
    const ScannedCommand command = scanParameters(m_commandText);
    // No value is ever given to a parameter, so such a statement is not sent at all.
    if (!command.parameters.isEmpty())
        throw Error(QStringLiteral("Parameter \":%1\" has no value").arg(command.parameters.first()));

    // The plan is made only for a new connection, so a changed data link file goes unnoticed while
    // the old connection is kept. If planning or connecting throws, m_connection stays null and
    // the next fetch starts over.
    if (!m_connection) {
        const ConnectionPlan plan = planConnection(m_connectionString, &installedOdbcDrivers);
        m_secrets = plan.secrets;
        m_connection = openConnection(plan, m_formats);
    }

    try {
        return m_connection->execute(command.text, m_timeout, fetching);
    } catch (const Error& error) {
        // A failed statement on a live connection keeps that connection; a dead one is dropped
        // here so that the next fetch reconnects.
        if (m_connection->isDead())
            m_connection.reset();
        throw Error(scrubSecrets(error.message(), m_secrets));
    } catch (const std::bad_alloc&) {
        throw Error(QStringLiteral("Not enough memory to hold the result"));
    }
}

bool AdoQuery::allFieldsReadable() const
{
    return result().allCellsReadable();
}

RecordSet::CellTexts AdoQuery::takeFieldTexts()
{
    // Called for its throw: dereferencing the empty optional of a closed query would be undefined.
    result();
    RecordSet::CellTexts cells = m_result->takeCellTexts();
    setActive(false);
    return cells;
}

const RecordSet& AdoQuery::result() const
{
    if (!m_result)
        throw Error(QStringLiteral("Cannot perform this operation on a closed dataset"));
    return *m_result;
}

int AdoQuery::recordCount() const
{
    return result().recordCount();
}

void AdoQuery::first()
{
    result();
    m_record = 0;
}

bool AdoQuery::eof() const
{
    return m_record >= result().recordCount();
}

void AdoQuery::next()
{
    // The cursor stops one past the last record, the position eof() tests for.
    if (m_record < result().recordCount())
        ++m_record;
}

int AdoQuery::recNo() const
{
    const int count = result().recordCount();
    if (count == 0)
        return 0;
    // Past the end, the last record's number is given: with 3 records and m_record at 3, min(3, 2)
    // + 1 is 3.
    return std::min(m_record, count - 1) + 1;
}

int AdoQuery::fieldCount() const
{
    return result().fieldCount();
}

QString AdoQuery::fieldName(int field) const
{
    const RecordSet& records = result();
    if (field < 0 || field >= records.fieldCount())
        throw Error(QStringLiteral("Field index %1 out of range").arg(field));
    return records.fieldName(field);
}

bool AdoQuery::fieldIsNull(int field) const
{
    return result().isNull(m_record, field);
}

QStringView AdoQuery::fieldText(int field) const
{
    const RecordSet& records = result();
    if (field < 0 || field >= records.fieldCount())
        throw Error(QStringLiteral("Field index %1 out of range").arg(field));
    if (m_record >= records.recordCount())
        throw Error(QStringLiteral("Either BOF or EOF is True, or the current record has been deleted"));
    return records.text(m_record, field);
}

} // namespace quelvane
