#include "QueryProbe.h"

#include "platform/Error.h"
#include "support/TestSupport.h"

#include <clocale>
#include <cstring>
#include <gtest/gtest.h>

namespace quelvane::test {

namespace {

// A run asked to be in a decimal-comma locale really is, or it proves nothing.
class ExpectedLocale : public ::testing::Environment
{
public:
    void SetUp() override
    {
        const QByteArray expected = qgetenv("QUELVANE_EXPECT_LOCALE");
        if (expected.isEmpty())
            return;
        const char* numeric = std::setlocale(LC_NUMERIC, nullptr);
        if (numeric != nullptr && expected == numeric &&
            std::strcmp(std::localeconv()->decimal_point, ",") == 0)
            return;
        const std::string why =
            "the process is not in " + expected.toStdString() + " (scripts/services/locales.sh makes it)";
        if (suiteRequiresAllComponents())
            FAIL() << why;
        GTEST_SKIP() << why;
    }
};

[[maybe_unused]] const auto* const expectedLocale = ::testing::AddGlobalTestEnvironment(new ExpectedLocale);

} // namespace

Opened openAll(AdoQuery& query, const QString& sql)
{
    Opened opened;
    query.setActive(false);
    query.setCommandText(sql);
    try {
        query.setActive(true);
        for (int i = 0; i < query.fieldCount(); ++i)
            opened.names.append(query.fieldName(i));
        for (query.first(); !query.eof(); query.next()) {
            QStringList row;
            for (int i = 0; i < query.fieldCount(); ++i)
                row.append(query.fieldText(i).toString());
            opened.rows.push_back(row);
            opened.positions.push_back(query.recNo());
        }
        if (static_cast<int>(opened.rows.size()) != query.recordCount())
            opened.error = QStringLiteral("record count %1 but %2 rows read")
                               .arg(query.recordCount())
                               .arg(opened.rows.size());
    } catch (const Error& error) {
        opened.error = error.message();
    }
    query.setActive(false);
    return opened;
}

QString openError(AdoQuery& query, const QString& sql)
{
    return openAll(query, sql).error;
}

QString connectionStringFor(const QString& dataLinkPath)
{
    return QStringLiteral("FILE NAME=") + dataLinkPath;
}

} // namespace quelvane::test
