#pragma once

#include "data/DataLink.h"
#include "platform/RegionalFormats.h"

#include <chrono>
#include <limits>
#include <memory>
#include <QString>
#include <QStringList>
#include <QStringView>
#include <unordered_map>
#include <vector>

namespace quelvane {

class DriverLane;
class RecordSet;

// Takes a result's records one at a time as they are fetched, for a reader that needs none of
// them afterwards: the record set then never holds more than the record being fetched.
class RowSink
{
public:
    virtual ~RowSink() = default;
    // The field names are known; nothing is fetched yet.
    virtual void start(const RecordSet& fields) = 0;
    // One record, fully fetched and every cell readable: record 0 of the record set.
    virtual void row(const RecordSet& record) = 0;
};

// What a cell's value is beside its text, for a reader that writes values in a form of its own.
// NULL is told by RecordSet::isNull().
enum class CellKind : unsigned char
{
    Text, // texts, dates and times, and whatever is no number or truth value
    Number,
    Boolean
};

// How a result is fetched: held whole, up to a size, or handed to a sink record by record.
struct FetchPlan
{
    RowSink* rows = nullptr; // forward-only when set: nothing is held
    // Bytes a held result may take (its texts and the room for each cell in the record set and in
    // the grid it goes to); one record more fails the fetch.
    std::size_t heldBytesLimit = std::numeric_limits<std::size_t>::max();
};

// A whole result, fetched at opening: field names and every cell's text. A cell whose value could
// not be converted holds no text but the error that reading it raises. The texts of all cells
// share one buffer: a large result is not a string per cell.
class RecordSet
{
public:
    RecordSet() = default;
    // Raw column names; empty and repeated ones are renamed by uniqueFieldNames().
    explicit RecordSet(const QStringList& rawNames);
    // Forward-only with plan.rows: each finished record goes there (started here) and is dropped.
    // After a cell that cannot be read, no more records go to it; the fetch runs on, so that a
    // failure of the fetch itself still comes first, and forwardingError() tells that cell's error
    // afterwards. Held otherwise, and endRecord() throws Error past the plan's limit.
    RecordSet(const QStringList& rawNames, const FetchPlan& plan);

    int fieldCount() const { return static_cast<int>(m_names.size()); }
    // Forward-only: the records fetched so far.
    int recordCount() const { return m_records; }
    const QString& fieldName(int field) const { return m_names[static_cast<std::size_t>(field)]; }
    // Valid while the record set lives unchanged. Throws Error when the cell's value could not be
    // converted.
    QStringView text(int record, int field) const;
    // Characters of all cells' texts together.
    qsizetype textLength() const { return m_text.size(); }
    // Whether every cell can be read: none holds a conversion error.
    bool allCellsReadable() const { return m_cellErrors.empty(); }
    // A NULL has no text, like an empty text; this tells the two apart.
    bool isNull(int record, int field) const;
    // Forward-only: the kind of the record's cell; a held result keeps no kinds (its texts are
    // what the grid shows), and every cell is a text there.
    CellKind kind(int record, int field) const;

    // The cells' texts in one buffer, row-major, cell i ending at ends[i].
    struct CellTexts
    {
        QString text;
        std::vector<qsizetype> ends;
        std::vector<std::size_t> nulls; // the cells holding NULL, ascending
    };
    // Hands the texts over without copying them; the record set keeps no cell afterwards.
    CellTexts takeCellTexts();

    // Building, used by the engines: fieldCount() cells, then endRecord(). A cell's text is
    // appended to pendingText(), then the cell closed by endCell().
    void reserve(std::size_t records, qsizetype textLength);
    QString& pendingText() { return m_text; }
    void endCell(CellKind kind = CellKind::Text)
    {
        if (m_rows)
            m_kinds.push_back(kind);
        m_ends.push_back(m_text.size());
    }
    void endNullCell()
    {
        m_nulls.push_back(m_ends.size());
        endCell();
    }
    // Drops whatever text was appended for this cell.
    void appendFailedCell(const QString& error);
    void endRecord()
    {
        ++m_records;
        if (m_rows)
            forward();
        else if (heldBytes() > m_heldBytesLimit)
            failTooLarge();
    }

    // Forward-only: the error of the first cell that could not be read, or an empty text.
    const QString& forwardingError() const { return m_forwardingError; }

    // "The result is too large to show: it would take more than N MB".
    static QString tooLargeText(std::size_t heldBytesLimit);

private:
    void forward();
    [[noreturn]] void failTooLarge() const;
    // Characters take 2 bytes; a cell its end here (8), which the grid takes over for its place,
    // and 8 more where the grid copies a result with unreadable cells cell by cell.
    std::size_t heldBytes() const { return static_cast<std::size_t>(m_text.size()) * 2 + m_ends.size() * 16; }

    std::vector<QString> m_names;
    QString m_text;
    std::vector<qsizetype> m_ends; // row-major: cell i is m_text[m_ends[i - 1], m_ends[i])
    std::unordered_map<std::size_t, QString> m_cellErrors;
    std::vector<std::size_t> m_nulls; // ascending; few in most results, so not a flag per cell
    std::vector<CellKind> m_kinds;    // forward-only: the record's
    int m_records = 0;
    RowSink* m_rows = nullptr;
    QString m_forwardingError;
    std::size_t m_heldBytesLimit = std::numeric_limits<std::size_t>::max();
};

// "COLUMN%d" for a column without a name and "%s_%d" for a repeated one, first free number from 1.
QStringList uniqueFieldNames(const QStringList& rawNames);

class Connection
{
public:
    virtual ~Connection() = default;
    // Runs the batch and returns its first open result set, fully fetched. Throws Error; with no
    // result set at all, "CommandText does not return a result set" after running the whole batch.
    // The plan may limit the result's size or have its records handed on instead (see RecordSet).
    virtual RecordSet execute(const QString& statement, std::chrono::seconds timeout,
                              const FetchPlan& plan) = 0;
    RecordSet execute(const QString& statement, std::chrono::seconds timeout)
    {
        return execute(statement, timeout, FetchPlan());
    }
    // After a failure: whether the connection is beyond use and must be made anew.
    virtual bool isDead() = 0;
};

// Connects by the plan; throws Error (never showing a secret). The lane is the data link's, for the
// engines whose calls may be abandoned to their driver.
std::unique_ptr<Connection> openConnection(const ConnectionPlan& plan, const RegionalFormats& formats,
                                           const std::shared_ptr<DriverLane>& lane);

// The ODBC drivers installed on this system (unixODBC's odbcinst), by name.
QStringList installedOdbcDrivers();

} // namespace quelvane
