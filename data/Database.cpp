/*
 * Stores a fetched result as one text buffer plus a running list of cell ends, so that a cell is
 * found by arithmetic on its row-major index. Engines append text and close cells and records;
 * ending a record either passes it to a sink and empties the buffers, or checks the held size
 * against the limit. Errors and NULLs are kept aside under the same cell index. The rest makes
 * column names unique and picks the connection class for a plan's engine.
 */
#include "data/Database.h"

#include "data/OdbcEngine.h"
#include "data/PostgresEngine.h"
#include "data/SqliteEngine.h"
#include "platform/Error.h"

#include <algorithm>
#include <QSet>

namespace quelvane {

RecordSet::RecordSet(const QStringList& rawNames)
{
    const QStringList names = uniqueFieldNames(rawNames);
    m_names.assign(names.cbegin(), names.cend());
}

// The names are set by the delegated constructor first, so the sink's start() can already ask for
// them.
RecordSet::RecordSet(const QStringList& rawNames, const FetchPlan& plan) : RecordSet(rawNames)
{
    m_rows = plan.rows;
    m_heldBytesLimit = plan.heldBytesLimit;
    if (m_rows)
        m_rows->start(*this);
}

QString RecordSet::tooLargeText(std::size_t heldBytesLimit)
{
    // Integer division rounds down: a limit of 2.5 MB is reported as 2.
    return QStringLiteral("The result is too large to show: it would take more than %1 MB")
        .arg(heldBytesLimit / (std::size_t{1024} * 1024));
}

void RecordSet::failTooLarge() const
{
    throw Error(tooLargeText(m_heldBytesLimit));
}

void RecordSet::forward()
{
    // A non-empty m_forwardingError also serves as the stop flag: once set, later records are
    // fetched and dropped but not handed on.
    if (m_cellErrors.empty()) {
        if (m_forwardingError.isEmpty())
            m_rows->row(*this);
    } else if (m_forwardingError.isEmpty()) {
        // The map is unordered, so the failed cell that comes first in the record is found by its
        // lowest index.
        const auto first = std::min_element(m_cellErrors.cbegin(), m_cellErrors.cend(),
                                            [](const auto& a, const auto& b) { return a.first < b.first; });
        m_forwardingError = first->second;
    }
    // The next record is record 0 again; the buffers keep their room.
    m_text.resize(0);
    // With no ends left, the next cell gets index 0 again; m_records is not reset and keeps the
    // total.
    m_ends.clear();
    m_nulls.clear();
    m_kinds.clear();
    m_cellErrors.clear();
}

QStringView RecordSet::text(int record, int field) const
{
    // With 3 fields, record 2, field 1 is cell 2 * 3 + 1 = 7.
    const std::size_t index =
        static_cast<std::size_t>(record) * m_names.size() + static_cast<std::size_t>(field);
    if (!m_cellErrors.empty()) {
        const auto failed = m_cellErrors.find(index);
        if (failed != m_cellErrors.end())
            throw Error(failed->second);
    }
    // With ends {3, 3, 7}, cell 1 is empty and cell 2 spans 3 to 7. The index must belong to a
    // closed cell, as it is not checked here.
    const qsizetype begin = index == 0 ? 0 : m_ends[index - 1];
    return QStringView(m_text).sliced(begin, m_ends[index] - begin);
}

bool RecordSet::isNull(int record, int field) const
{
    const std::size_t index =
        static_cast<std::size_t>(record) * m_names.size() + static_cast<std::size_t>(field);
    // Works because endNullCell() appends growing cell indexes, which keeps the list sorted.
    return std::binary_search(m_nulls.cbegin(), m_nulls.cend(), index);
}

CellKind RecordSet::kind(int record, int field) const
{
    const std::size_t index =
        static_cast<std::size_t>(record) * m_names.size() + static_cast<std::size_t>(field);
    return index < m_kinds.size() ? m_kinds[index] : CellKind::Text;
}

void RecordSet::reserve(std::size_t records, qsizetype textLength)
{
    if (m_rows)
        return; // one record at a time
    m_ends.reserve(records * m_names.size());
    m_text.reserve(textLength);
}

RecordSet::CellTexts RecordSet::takeCellTexts()
{
    CellTexts cells{std::move(m_text), std::move(m_ends), std::move(m_nulls)};
    // A moved-from string or vector has no guaranteed content, so each is emptied explicitly. The
    // names stay.
    m_text.clear();
    m_ends.clear();
    m_nulls.clear();
    m_cellErrors.clear();
    m_records = 0;
    return cells;
}

void RecordSet::appendFailedCell(const QString& error)
{
    // Cuts back to the end of the previous cell, leaving this one empty.
    m_text.truncate(m_ends.empty() ? 0 : m_ends.back());
    // Must precede endCell(): until then m_ends.size() is this cell's own index.
    m_cellErrors.emplace(m_ends.size(), error);
    endCell();
}

QStringList uniqueFieldNames(const QStringList& rawNames)
{
    // Field names are looked up without regard to case, so "id" and "ID" are the same name.
    QSet<QString> raw;
    // All raw names are gathered beforehand so that a made-up name can't take one that a later
    // column bears: "id", "ID", "id_1" become "id", "ID_2", "id_1".
    for (const QString& name : rawNames)
        raw.insert(name.toCaseFolded());

    QSet<QString> given;
    QStringList names;
    names.reserve(rawNames.size());
    for (const QString& name : rawNames) {
        QString unique = name;
        if (name.isEmpty() || given.contains(name.toCaseFolded())) {
            const QString stem = name.isEmpty() ? QStringLiteral("COLUMN") : name + QLatin1Char('_');
            for (int number = 1;; ++number) {
                unique = stem + QString::number(number);
                const QString key = unique.toCaseFolded();
                if (!given.contains(key) && !raw.contains(key))
                    break;
            }
        }
        given.insert(unique.toCaseFolded());
        names.append(unique);
    }
    return names;
}

std::unique_ptr<Connection> openConnection(const ConnectionPlan& plan, const RegionalFormats& formats,
                                           const std::shared_ptr<DriverLane>& lane)
{
    switch (plan.engine) {
    case EngineKind::Sqlite:
        return std::make_unique<SqliteConnection>(plan.sqlitePath, formats, plan.secrets);
    case EngineKind::Odbc:
        return std::make_unique<OdbcConnection>(plan.odbcConnectionString, formats, plan.secrets,
                                                plan.loginTimeout, lane);
    case EngineKind::Postgres:
        return std::make_unique<PostgresConnection>(plan, formats);
    }
    throw Error(QStringLiteral("Provider cannot be found. It may not be properly installed."));
}

} // namespace quelvane
