/*
 * Checks how a data link's text becomes a PostgreSQL connection plan and how the server's text
 * becomes a grid cell, without connecting to a server. The first tests cover the host list, the
 * libpq options and then a whole plan; the last two pass server texts to the pgvalue functions
 * with fixed regional formats. Most cases sit in tables whose input text is printed on a mismatch.
 */
#include "data/PostgresLink.h"

#include "data/DataLink.h"
#include "data/PostgresValues.h"
#include "platform/Error.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

using namespace quelvane;

namespace {

// An empty result means that action threw nothing. Other exception types are not caught here and
// fail the test through the framework.
QString errorOf(const std::function<void()>& action)
{
    try {
        action();
    } catch (const Error& error) {
        return error.message();
    }
    return {};
}

ConnectionPlan planOf(const QString& init)
{
    return planConnection(init, [] { return QStringList(); });
}

// The marker for a missing key keeps it apart from a parameter that is present with an empty
// value.
QString parameter(const ConnectionPlan& plan, const char* key)
{
    for (const auto& [name, value] : plan.postgresParameters) {
        if (name == QLatin1String(key))
            return value;
    }
    return QStringLiteral("<absent>");
}

} // namespace

TEST(PostgresLink, DataSourceIsAListOfHostsAndPorts)
{
    using Hosts = std::vector<std::pair<QString, QString>>;
    // An empty second string means that no port was given. Brackets tell an IPv6 address from its
    // port: [::1]:5433 splits in two, while a bare ::1 is wholly host. The listed order is kept,
    // and an empty source gives no hosts rather than one empty host.
    const std::pair<const char*, Hosts> cases[] = {
        {"db1", {{"db1", ""}}},
        {" db1:5433 , 10.0.0.2:6432,db3", {{"db1", "5433"}, {"10.0.0.2", "6432"}, {"db3", ""}}},
        {"[::1]:5433,[fe80::1]", {{"::1", "5433"}, {"fe80::1", ""}}},
        {"::1", {{"::1", ""}}},
        {"/var/run/postgresql", {{"/var/run/postgresql", ""}}},
        {"", {}},
    };
    for (const auto& [dataSource, hosts] : cases)
        EXPECT_EQ(parsePostgresHosts(QString::fromUtf8(dataSource)), hosts) << dataSource;
    // In turn: an empty port, one that is no number, one above 65535, an empty entry, an unclosed
    // bracket and text after a bracket.
    for (const char* bad : {"db1:", "db1:x", "db1:70000", "db1,,db2", "[::1", "[::1]x"})
        EXPECT_FALSE(errorOf([&] { parsePostgresHosts(QString::fromUtf8(bad)); }).isEmpty()) << bad;
}

// Extended Properties are libpq keyword=value pairs, each value one value: no pair can bring a
// second conninfo or set what the data link's own properties give, and no error shows a value.
TEST(PostgresLink, ExtendedPropertiesArePairsOfKnownKeywords)
{
    const InitProperties parsed = parsePostgresOptions(
        QStringLiteral(" sslmode=verify-full;application_name = 'a host=evil port=1' "
                       "options='-c search_path=a\\'b' target_session_attrs=read-write;"));
    // Inside quotes, spaces and equals signs belong to the value, so host=evil stays part of
    // application_name. The escaped quote in a\'b arrives as a'b, and the closing semicolon is not
    // part of read-write.
    EXPECT_EQ(parsed, (InitProperties{{"sslmode", "verify-full"},
                                      {"application_name", "a host=evil port=1"},
                                      {"options", "-c search_path=a'b"},
                                      {"target_session_attrs", "read-write"}}));
    EXPECT_TRUE(parsePostgresOptions(QString()).empty());

    // The second text is a fragment the message must contain. A repeated keyword is refused
    // instead of letting one of its values win.
    const std::pair<const char*, const char*> refused[] = {
        {"sslmode", "not libpq keyword=value pairs"},
        {"sslmode verify-full", "not libpq keyword=value pairs"},
        {"application_name='Se;cret", "a quote that is not closed"},
        {"application_name='x'Se;cret", "text after a closing quote"},
        {"sslmod=require", "does not know: sslmod"},
        {"host=evil", "may not set host"},
        {"dbname='x host=evil'", "may not set dbname"},
        {"password=Se;cret", "may not set password"},
        {"client_encoding=LATIN1", "may not set client_encoding"},
        {"sslmode=require sslmode=disable", "set sslmode twice"},
    };
    for (const auto& [text, why] : refused) {
        const QString error = errorOf([&] { parsePostgresOptions(QString::fromUtf8(text)); });
        EXPECT_TRUE(error.contains(QLatin1String(why))) << text << ": " << error.toStdString();
        // Se;cret and evil are planted as values in the table, so finding either in a message
        // means that input leaked into it.
        EXPECT_FALSE(error.contains(QLatin1String("Se;cret")) || error.contains(QLatin1String("evil")))
            << error.toStdString();
    }
}

TEST(PostgresLink, PlanGivesTheDataLinksPropertiesAndSocketLimits)
{
    // The semicolons test the quoting: p;w sits in one layer of quotes, Key;Pass in two, the data
    // link's double quotes and the single quotes of the libpq pair.
    const ConnectionPlan plan = planOf(QStringLiteral(
        "Provider=PostgreSQL;Data Source=db1,db2:5433;Initial Catalog=transfers;User ID=op;Password='p;w';"
        "Connect Timeout=4;Extended Properties=\"sslpassword='Key;Pass' tcp_user_timeout=3000\""));
    EXPECT_EQ(plan.engine, EngineKind::Postgres);
    EXPECT_EQ(plan.postgresHosts, (std::vector<std::pair<QString, QString>>{{"db1", ""}, {"db2", "5433"}}));
    EXPECT_EQ(plan.loginTimeout, std::chrono::seconds(4));
    EXPECT_EQ(parameter(plan, "dbname"), "transfers");
    EXPECT_EQ(parameter(plan, "user"), "op");
    EXPECT_EQ(parameter(plan, "password"), "p;w");
    EXPECT_EQ(parameter(plan, "client_encoding"), "UTF8");
    // A limit the data link sets wins over the default; the others stay.
    EXPECT_EQ(parameter(plan, "tcp_user_timeout"), "3000");
    EXPECT_EQ(parameter(plan, "keepalives"), "1");
    EXPECT_EQ(parameter(plan, "keepalives_count"), "3");
    // The key's password from Extended Properties must be listed as a secret just like the data
    // link's own password.
    EXPECT_TRUE(plan.secrets.contains("p;w"));
    EXPECT_TRUE(plan.secrets.contains("Key;Pass"));

    EXPECT_EQ(planOf(QStringLiteral("Provider=PostgreSQL.1")).engine, EngineKind::Postgres);
    EXPECT_TRUE(planOf(QStringLiteral("Provider=PostgreSQL")).postgresHosts.empty());
}

// The server's money text is read by its digits and the scale lc_monetary gives it.
TEST(PostgresValues, MoneyInEachLocalesWriting)
{
    struct Case
    {
        const char* text;
        int scale;
        const char* dotted; // null: the value cannot be shown
    };
    // The scale decides which digits are the fraction: with 0, ¥1,234 is 1234, and with 3,
    // 1.234,567 KWD is 1234.567. Parentheses count as a minus sign, and the longest amount is the
    // lowest 64-bit integer in hundredths. Six decimals come out as four, and a scale of -1 or a
    // text without digits fails.
    const Case cases[] = {
        {"$1,234.56", 2, "1234.56"},
        {"-$1,234,567.89", 2, "-1234567.89"},
        {"-1.234.567,89 €", 2, "-1234567.89"},
        {"-1 234 567,89 ₽", 2, "-1234567.89"},
        {"($0.07)", 2, "-0.07"},
        {"$0.00", 2, "0"},
        {"-$92,233,720,368,547,758.08", 2, "-92233720368547758.08"},
        {"¥1,234", 0, "1234"},
        {"1.234,567 KWD", 3, "1234.567"},
        {"$0.123456", 6, "0.1235"},
        {"$1.00", -1, nullptr},
        {"$", 2, nullptr},
    };
    const RegionalFormats formats = test::dottedFormats();
    for (const Case& c : cases) {
        QString out;
        const bool shown =
            pgvalue::appendMoney(out, c.text, static_cast<int>(qstrlen(c.text)), c.scale, formats);
        EXPECT_EQ(shown, c.dotted != nullptr) << c.text;
        if (c.dotted != nullptr) {
            EXPECT_EQ(out, QString::fromUtf8(c.dotted)) << c.text;
        }
    }
    QString comma;
    // 9 is the length of the text in bytes. The point is read from the server's text, while the
    // comma written comes from the formats.
    pgvalue::appendMoney(comma, "-$1,234.5", 9, 1, test::commaFormats());
    EXPECT_EQ(comma, "-1234,5");
}

// Texts the server writes that are no value the grid can show fail their cell.
TEST(PostgresValues, ServerTextsByKind)
{
    using pgvalue::Kind;
    struct Case
    {
        Kind kind;
        const char* text;
        const char* shown; // null: the cell fails
    };
    // Infinity has a shown form for floats and numerics but fails for dates and timestamps. An
    // offset fails a plain Timestamp; with TimestampWithZone it is left off without shifting the
    // time, so 05:06:07+05:30 shows 05:06:07.
    const Case cases[] = {
        {Kind::Bytea, "\\x41420a", nullptr},
        {Kind::Bytea, "A\\\\B\\001", nullptr},
        {Kind::Float, "-Infinity", "-INF"},
        {Kind::Float, "NaN", "NAN"},
        {Kind::Float, "0.1", "0.1"},
        {Kind::Numeric, "NaN", "NAN"},
        {Kind::Numeric, "-Infinity", "-INF"},
        {Kind::Bool, "f", "False"},
        {Kind::Uuid, "a0eebc99-9c0b-4ef8-bb6d-6bb9bd380a11", "A0EEBC99-9C0B-4EF8-BB6D-6BB9BD380A11"},
        {Kind::Text, "Привет", "Привет"},
        {Kind::Date, "infinity", nullptr},
        {Kind::Date, "0044-03-15 BC", nullptr},
        {Kind::Date, "10000-01-01", nullptr},
        {Kind::Timestamp, "-infinity", nullptr},
        {Kind::Timestamp, "2026-03-04 05:06:07+00", nullptr},
        {Kind::TimestampWithZone, "2026-03-04 05:06:07+05:30", "04.03.2026 05:06:07"},
        {Kind::Time, "24:00:00", nullptr},
    };
    const RegionalFormats formats = test::dottedFormats();
    for (const Case& c : cases) {
        QString out;
        const QByteArray text(c.text);
        const bool shown =
            pgvalue::appendValue(out, c.kind, text.constData(), static_cast<int>(text.size()), 2, formats);
        EXPECT_EQ(shown, c.shown != nullptr) << c.text;
        // After a failure the contents of out are not checked, so the test makes no promise about
        // them.
        if (shown && c.shown != nullptr) {
            EXPECT_EQ(out, QString::fromUtf8(c.shown)) << c.text;
        }
    }
}
