/*
 * Runs SQL through a query for the data tests and turns the outcome, failures included, into plain
 * values they can compare. One helper reads through the cursor and another through a row sink;
 * both fill the same structure, and the helpers for error texts, timing, expected results and
 * comparing the two roads build on them. An Error thrown while opening or reading is kept as text
 * beside whatever was already read. Separately, an environment registered at load time checks the
 * process locale before the tests start.
 */
#include "QueryProbe.h"

#include "platform/Error.h"
#include "support/TestSupport.h"

#include <clocale>
#include <cstring>
#include <gtest/gtest.h>
#include <QElapsedTimer>
#include <utility>

namespace quelvane::test {

namespace {

// A run asked to be in a locale really is, or it proves nothing: the Russian and German ones with
// their decimal comma.
class ExpectedLocale : public ::testing::Environment
{
public:
    void SetUp() override
    {
        const QByteArray expected = qgetenv("QUELVANE_EXPECT_LOCALE");
        if (expected.isEmpty())
            return;
        const char* numeric = std::setlocale(LC_NUMERIC, nullptr);
        const char* characters = std::setlocale(LC_CTYPE, nullptr);
        // The C library names the POSIX locale "C".
        const QByteArray name = expected == "POSIX" ? QByteArray("C") : expected;
        // For a name starting with "de_", matching both categories is not enough: the decimal
        // point in force must also be a comma. "POSIX" is compared as "C" and needs no comma.
        const bool comma = expected.startsWith("ru_") || expected.startsWith("de_");
        if (numeric != nullptr && characters != nullptr && name == numeric && name == characters &&
            (!comma || std::strcmp(std::localeconv()->decimal_point, ",") == 0))
            return;
        const std::string why =
            "the process is not in " + expected.toStdString() + " (scripts/services/locales.sh makes it)";
        if (suiteRequiresAllComponents())
            FAIL() << why;
        GTEST_SKIP() << why;
    }
};

// The variable exists only so that its initializer registers the environment before main runs;
// googletest then owns the object and deletes it.
[[maybe_unused]] const auto* const expectedLocale = ::testing::AddGlobalTestEnvironment(new ExpectedLocale);

} // namespace

Opened openAll(AdoQuery& query, const QString& sql)
{
    Opened opened;
    query.setActive(false);
    query.setCommandText(sql);
    try {
        query.setActive(true);
        // Names are taken before any row is read, so a result set without rows still reports its
        // columns.
        for (int i = 0; i < query.fieldCount(); ++i)
            opened.names.append(query.fieldName(i));
        for (query.first(); !query.eof(); query.next()) {
            QStringList row;
            std::vector<bool> nulls;
            for (int i = 0; i < query.fieldCount(); ++i) {
                row.append(query.fieldText(i).toString());
                nulls.push_back(query.fieldIsNull(i));
            }
            opened.rows.push_back(row);
            opened.nulls.push_back(nulls);
            opened.positions.push_back(query.recNo());
        }
        if (static_cast<int>(opened.rows.size()) != query.recordCount())
            opened.error = QStringLiteral("record count %1 but %2 rows read")
                               .arg(query.recordCount())
                               .arg(opened.rows.size());
    } catch (const Error& error) {
        opened.error = error.message();
    }
    // Reached after a caught failure too, so the query is handed back closed either way.
    query.setActive(false);
    return opened;
}

Opened streamAll(AdoQuery& query, const QString& sql)
{
    class Collect : public RowSink
    {
    public:
        explicit Collect(Opened& opened) : m_opened(opened) {}
        void start(const RecordSet& fields) override
        {
            for (int i = 0; i < fields.fieldCount(); ++i)
                m_opened.names.append(fields.fieldName(i));
        }
        void row(const RecordSet& record) override
        {
            // Two rows collected means this one must be the third fetched. A record set filled in
            // advance would already report its full count at the first row.
            if (record.recordCount() != static_cast<int>(m_opened.rows.size()) + 1)
                m_opened.error = QStringLiteral("row %1 came after %2 records were fetched")
                                     .arg(m_opened.rows.size() + 1)
                                     .arg(record.recordCount());
            QStringList row;
            std::vector<bool> nulls;
            for (int i = 0; i < record.fieldCount(); ++i) {
                // The current record is read at index 0 for each row, although the record count
                // keeps growing.
                row.append(record.text(0, i).toString());
                nulls.push_back(record.isNull(0, i));
            }
            m_opened.rows.push_back(row);
            m_opened.nulls.push_back(nulls);
        }

    private:
        Opened& m_opened;
    };

    Opened opened;
    query.setActive(false);
    query.setCommandText(sql);
    Collect collect(opened);
    try {
        const int count = query.stream(collect);
        // An error noted by the sink is kept, since it says more than a differing total.
        if (opened.error.isEmpty() && count != static_cast<int>(opened.rows.size()))
            opened.error =
                QStringLiteral("record count %1 but %2 rows given").arg(count).arg(opened.rows.size());
    } catch (const Error& error) {
        opened.error = error.message();
    }
    if (query.active())
        opened.error = QStringLiteral("the query was left open");
    return opened;
}

QString roadsDiffer(AdoQuery& query, const QString& sql)
{
    const Opened cursor = openAll(query, sql);
    const Opened forward = streamAll(query, sql);
    if (forward.error != cursor.error)
        return QStringLiteral("error '%1' against '%2'").arg(forward.error, cursor.error);
    // Equal failures count as agreement without comparing rows: the forward road may have handed
    // some over before the statement failed.
    if (!cursor.error.isEmpty())
        return QString();
    if (forward.names != cursor.names)
        return QStringLiteral("names %1 against %2").arg(forward.names.join(','), cursor.names.join(','));
    if (forward.rows != cursor.rows)
        return QStringLiteral("texts differ");
    // A NULL and an empty string can have the same text, so equal rows do not settle this.
    if (forward.nulls != cursor.nulls)
        return QStringLiteral("NULLs differ");
    return QString();
}

QString openError(AdoQuery& query, const QString& sql)
{
    return openAll(query, sql).error;
}

TimedError timedError(AdoQuery& query, const QString& sql)
{
    QElapsedTimer clock;
    clock.start();
    // The measured time covers closing an earlier opening, connecting if needed, and reading all
    // rows, not just the statement.
    QString error = openError(query, sql);
    return {std::move(error), clock.elapsed()};
}

void expectOpens(AdoQuery& query, const std::vector<ExpectedOpening>& cases)
{
    for (const ExpectedOpening& c : cases) {
        const Opened opened = openAll(query, QString::fromUtf8(c.sql));
        EXPECT_EQ(opened.error, QString()) << c.sql;
        EXPECT_EQ(opened.names, c.names) << c.sql;
        EXPECT_EQ(opened.rows, c.rows) << c.sql;
    }
}

QString connectionStringFor(const QString& dataLinkPath)
{
    return QStringLiteral("FILE NAME=") + dataLinkPath;
}

} // namespace quelvane::test
