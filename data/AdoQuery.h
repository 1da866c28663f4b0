#pragma once

#include "data/Database.h"
#include "platform/RegionalFormats.h"

#include <chrono>
#include <limits>
#include <memory>
#include <optional>
#include <QString>
#include <QStringList>
#include <QStringView>

namespace quelvane {

// The query the refresh cycle runs: a connection string, a command text and, while active, the
// whole result with a cursor over its records. The connection is made at the first opening that
// needs one and kept; a dead one is dropped so that the next opening connects again.
class AdoQuery
{
public:
    explicit AdoQuery(RegionalFormats formats);
    ~AdoQuery();

    void setConnectionString(const QString& connectionString);
    const QString& connectionString() const { return m_connectionString; }

    // A text equal to the current one changes nothing.
    void setCommandText(const QString& text);

    // A statement runs this long at most unless set otherwise.
    static constexpr std::chrono::seconds DefaultCommandTimeout{10};
    void setCommandTimeout(std::chrono::seconds timeout) { m_timeout = timeout; }

    // Bytes an open result may hold (see FetchPlan); a larger one fails the opening.
    void setHeldResultLimit(std::size_t bytes) { m_heldResultLimit = bytes; }

    // Opening connects if needed and runs the command; throws Error. Closing releases the result only.
    void setActive(bool active);
    bool active() const { return m_result.has_value(); }
    bool connected() const { return m_connection != nullptr; }

    int recordCount() const;
    void first();
    bool eof() const;
    void next();
    int recNo() const; // 1-based position of the current record
    int fieldCount() const;
    QString fieldName(int field) const;
    // Valid until the query is closed or reopened; throws Error for a value that cannot be converted.
    QStringView fieldText(int field) const;
    bool fieldIsNull(int field) const;

    // Runs the command forward-only, for a reader that keeps no record: each record goes to rows
    // as it is fetched and the query stays closed. Returns the record count; throws Error as
    // opening does, and for the first cell that cannot be read once the fetch is over.
    int stream(RowSink& rows);

    // Whether every value of the open result can be read as text.
    bool allFieldsReadable() const;
    // Hands the open result's texts over at once; the query is closed afterwards.
    RecordSet::CellTexts takeFieldTexts();

private:
    void open();
    RecordSet fetch(const FetchPlan& fetching);
    const RecordSet& result() const;

    RegionalFormats m_formats;
    QString m_connectionString = QStringLiteral("FILE NAME=tramesk.udl");
    QString m_commandText;
    std::chrono::seconds m_timeout = DefaultCommandTimeout;
    std::size_t m_heldResultLimit = std::numeric_limits<std::size_t>::max();
    // The data link's calls into its driver, one at a time; shared with the abandoned ones.
    std::shared_ptr<DriverLane> m_lane;
    std::unique_ptr<Connection> m_connection;
    QStringList m_secrets; // of the plan the connection was made by
    std::optional<RecordSet> m_result;
    int m_record = 0; // 0-based
};

} // namespace quelvane
