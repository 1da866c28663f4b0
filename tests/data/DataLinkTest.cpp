/*
 * Checks the path from a connection string to a plan for opening a database, without connecting to
 * one. The string is parsed into ordered properties, a data link file is read when one is named,
 * and the provider decides between a SQLite path and an ODBC connection string. Installed ODBC
 * drivers come from a function passed in, so the results do not depend on the machine. Alongside
 * the plan, the tests follow its passwords: they must be listed as secrets, stay out of errors,
 * and be recognised when a driver trace would show them.
 */
#include "data/DataLink.h"

#include "platform/Error.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>
#include <QDir>
#include <QTemporaryDir>
#include <tuple>

using namespace quelvane;

namespace {

// Builds file content with the FF FE mark in front, by copying the string's 16-bit units as they
// are; this presumes a little-endian machine.
QByteArray utf16le(const QString& text)
{
    QByteArray bytes("\xFF\xFE", 2);
    bytes.append(reinterpret_cast<const char*>(text.utf16()), text.size() * 2);
    return bytes;
}

// Gives the message of a thrown Error, or an empty string when the action succeeds. Tests that
// expect a failure must therefore check that the result is not empty. Exceptions of other types
// pass through and fail the test.
QString errorOf(const std::function<void()>& action)
{
    try {
        action();
    } catch (const Error& error) {
        return error.message();
    }
    return {};
}

// The lambda holds its own copy of the names, so the lister stays valid after the caller's
// temporary list is gone.
DriverLister drivers(const QStringList& names)
{
    return [names] { return names; };
}

// For plans that need no driver lookup, and for SQL Server plans that are meant to fail for want
// of a driver.
const DriverLister NoDrivers = drivers({});

} // namespace

TEST(DataLink, InitStringParsing)
{
    struct Case
    {
        QString text;
        InitProperties properties;
    };
    // Keys keep their spelling and order. Spaces around keys and unquoted values go, while those
    // inside quotes stay; a doubled quote stands for one, so "a;b""c" gives a;b"c. Only the first
    // '=' divides, so A=x=y gives x=y. A key without '=' gets an empty value, a value without a
    // key is dropped, and an unterminated quote runs to the end of the text.
    const Case cases[] = {
        {"Provider=SQLite;Data Source=/tmp/a.db", {{"Provider", "SQLite"}, {"Data Source", "/tmp/a.db"}}},
        {" Provider = SQLite ;; ;Data Source =  C:\\x y.db ;",
         {{"Provider", "SQLite"}, {"Data Source", "C:\\x y.db"}}},
        {"data source=x", {{"data source", "x"}}},
        {"Password=\"a;b\"\"c\";User ID='it''s'", {{"Password", "a;b\"c"}, {"User ID", "it's"}}},
        {"Password=\" padded \" ;X=1", {{"Password", " padded "}, {"X", "1"}}},
        {"Password='mixed\"quote'", {{"Password", "mixed\"quote"}}},
        {"Extended Properties=\"DSN=pg;PWD={x;y}\"", {{"Extended Properties", "DSN=pg;PWD={x;y}"}}},
        {"Persist Security Info;A=", {{"Persist Security Info", ""}, {"A", ""}}},
        {"A=\"unterminated;B=2", {{"A", "unterminated;B=2"}}},
        {"A=\"q\"tail;B=2", {{"A", "qtail"}, {"B", "2"}}},
        {"A=x=y", {{"A", "x=y"}}},
        {"=orphan;B=2", {{"B", "2"}}},
        {"", {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(parseInitString(c.text), c.properties) << c.text.toStdString();

    // Lookup ignores case and the first of two equal keys wins. A missing property is null and a
    // present but empty one is not; isNull() is asked because comparing QStrings treats both as
    // equal.
    const InitProperties properties = parseInitString("Provider=A;PROVIDER=B;Empty=");
    EXPECT_EQ(initProperty(properties, "provider"), "A");
    EXPECT_TRUE(initProperty(properties, "Missing").isNull());
    EXPECT_FALSE(initProperty(properties, "empty").isNull());
    EXPECT_TRUE(initProperty(properties, "empty").isEmpty());
    EXPECT_FALSE(initProperty(parseInitString("Flag"), "flag").isNull());
}

TEST(DataLink, OdbcValueQuoting)
{
    // Braces are added only where a driver manager could misread the value: for ';', '=', a brace,
    // or white space at either end. A closing brace inside is doubled, so clo}se becomes
    // {clo}}se}, and a lone } becomes {}}}.
    const std::pair<QString, QString> cases[] = {
        {"plain", "plain"},
        {"", ""},
        {"with space", "with space"},
        {"a;DRIVER=x", "{a;DRIVER=x}"},
        {"a=b", "{a=b}"},
        {"br{ace", "{br{ace}"},
        {"clo}se", "{clo}}se}"},
        {" lead", "{ lead}"},
        {"trail\t", "{trail\t}"},
        {"}", "{}}}"},
    };
    for (const auto& [value, quoted] : cases)
        EXPECT_EQ(odbcQuoteValue(value), quoted) << value.toStdString();
}

TEST(DataLink, ScrubSecrets)
{
    // One secret is the beginning of the other: replacing "pw" first would turn "pw2" into "***2"
    // and give away its tail. The empty secret must be skipped, as it would match between all
    // characters.
    EXPECT_EQ(scrubSecrets("login failed for pw and pw2", {"pw", "pw2", ""}), "login failed for *** and ***");
    EXPECT_EQ(scrubSecrets("nothing here", {}), "nothing here");
    EXPECT_EQ(scrubSecrets("x", {""}), "x");
}

// The driver manager's trace masks what follows "PWD=" up to a ';' or ']' only.
TEST(DataLink, TraceHidesOnlyPasswordsItMasksWhole)
{
    // With PWD={a;b} the mask ends at the ';' and "b}" would stay readable, so the answer is
    // false. The key must be spelled PWD in capitals, and one password outside it spoils the whole
    // string. Inside pqopt a password key is enough even with an empty list of secrets, while
    // sslmode alone does no harm.
    const std::tuple<const char*, QStringList, bool> cases[] = {
        {"DSN=d;UID=u;PWD=secret", {"secret"}, true},
        {"DSN=d;PWD={a=b}", {"a=b", "{a=b}"}, true},
        {"DSN=d", {}, true},
        {"DSN=d;PWD={a;b}", {"a;b", "{a;b}"}, false},
        {"DSN=d;PWD={a]b}", {"a]b", "{a]b}"}, false},
        {"DSN=d;pwd=secret", {"secret"}, false},
        {"DSN=d;Password=secret", {"secret"}, false},
        {"DSN=d;PWD=x;Password=secret", {"x", "secret"}, false},
        // Whatever secrets the caller knows of: the key alone gives the password away.
        {"DSN=d;PWD=x;pqopt={password=FrzPw1x}", {"x"}, false},
        {"DSN=d;pqopt={sslmode=require sslpassword = 'a\\'b'}", {}, false},
        {"DSN=d;PWD=x;pqopt={sslmode=require}", {"x"}, true},
    };
    for (const auto& [string, secrets, hidden] : cases)
        EXPECT_EQ(traceHidesSecrets(QString::fromLatin1(string), secrets), hidden) << string;
}

class DataLinkFiles : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(dir.isValid()); }

    // Returns the path of the written file, so a test can pass the call straight to the reader.
    QString write(const QString& name, const QByteArray& bytes) { return test::writeFile(dir, name, bytes); }

    QTemporaryDir dir;
};

TEST_F(DataLinkFiles, ReadsTheFirstPropertyLine)
{
    const QString line = QStringLiteral("Provider=SQLite;Data Source=/data/переводы.db");
    struct Case
    {
        const char* name;
        QByteArray bytes;
    };
    // Every file must yield the same line, whatever its encoding, line ends or header. The cp1251
    // bytes are not valid UTF-8, so the reader has to fall back to the Windows code page, and that
    // file ends its lines with a bare \r. In utf8.udl, blank and indented comment lines are passed
    // over, outer spaces are trimmed, and the later Provider=Other is ignored.
    const Case cases[] = {
        {"windows.udl",
         utf16le("[oledb]\r\n; Everything after this line is an OLE DB initstring\r\n" + line + "\r\n")},
        {"utf8bom.udl", "\xEF\xBB\xBF[oledb]\n;c\n" + line.toUtf8() + "\n"},
        {"utf8.udl", "[OLEDB]\n\n   ; indented comment\n  \t\n  " + line.toUtf8() + "  \nProvider=Other\n"},
        {"cp1251.udl",
         "[oledb]\r;c\r" +
             QByteArray("Provider=SQLite;Data Source=/data/\xEF\xE5\xF0\xE5\xE2\xEE\xE4\xFB.db")},
        {"bare.udl", line.toUtf8()},
    };
    for (const Case& c : cases)
        EXPECT_EQ(readDataLinkFile(write(c.name, c.bytes)), line) << c.name;

    // Other tests build their links with this helper, so its output is checked against the reader
    // here.
    EXPECT_EQ(readDataLinkFile(test::writeSqliteDataLink(dir, "helper.udl", "/x.db")),
              "Provider=SQLite;Data Source=/x.db");
}

TEST_F(DataLinkFiles, FileErrorsNameTheFileOnly)
{
    const QString missing = dir.filePath("missing.udl");
    const QString error = errorOf([&] { readDataLinkFile(missing); });
    EXPECT_TRUE(error.contains(missing)) << error.toStdString();

    // A file that opens well but holds no property line is an error too, and must name the file
    // like the others.
    const QString empty = write("empty.udl", utf16le("[oledb]\r\n; only a comment\r\n"));
    EXPECT_TRUE(errorOf([&] { readDataLinkFile(empty); }).contains(empty));
    EXPECT_TRUE(errorOf([&] { readDataLinkFile(dir.path()); }).contains(dir.path()));
}

TEST_F(DataLinkFiles, PlanFollowsTheFileNamedRelativeToTheCurrentFolder)
{
    write("link.udl", utf16le("[oledb]\r\n; comment\r\nProvider=SQLite.1;Data Source=transfers.db\r\n"));
    // The current folder belongs to the whole process. Errors are collected and the folder is put
    // back before anything is checked, so a failed check cannot leave later tests in a folder that
    // is about to be deleted.
    const QString previous = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(dir.path()));
    ConnectionPlan plan;
    QString error;
    try {
        plan = planConnection("FILE NAME=link.udl", NoDrivers);
    } catch (const Error& e) {
        error = e.message();
    }
    const QString lowerCaseKey = errorOf([] { planConnection("file name=missing.udl", NoDrivers); });
    QDir::setCurrent(previous);

    EXPECT_EQ(error, QString());
    EXPECT_EQ(plan.engine, EngineKind::Sqlite);
    // The database path comes through as written; it is not joined to the folder of the link file.
    EXPECT_EQ(plan.sqlitePath, "transfers.db");
    EXPECT_TRUE(lowerCaseKey.contains("missing.udl")) << lowerCaseKey.toStdString();
}

TEST_F(DataLinkFiles, PasswordsStayOutOfErrors)
{
    const QString secret = QStringLiteral("Tr4nsf3r!");
    const QString udl = write("secret.udl", utf16le("[oledb]\r\nProvider=SQLOLEDB.1;Password=" + secret +
                                                    ";User ID=sa;Data Source=db\r\n"));
    const QString udlPath = "FILE NAME=" + udl;
    // Each string fails for its own reason: no SQL Server driver is listed, the provider is
    // unknown or absent, or SQLite has no Data Source. That takes the password through several
    // error paths.
    const QStringList connectionStrings = {
        udlPath,
        "Provider=Microsoft.Jet.OLEDB.4.0;Password=" + secret,
        "Password=" + secret,
        "Provider=SQLite;Password=" + secret,
        "Provider=MSOLEDBSQL;Password=\"" + secret + "\";Data Source=x",
    };
    for (const QString& connection : connectionStrings) {
        const QString error = errorOf([&] { planConnection(connection, NoDrivers); });
        // Without this, a plan that succeeded would pass the two checks below with an empty
        // message.
        ASSERT_FALSE(error.isEmpty()) << connection.toStdString();
        EXPECT_FALSE(error.contains(secret)) << error.toStdString();
        // Quoting the whole connection string would show the password as well, so that is refused
        // separately.
        EXPECT_FALSE(error.contains(connection)) << error.toStdString();
    }
}

TEST(DataLinkPlan, Sqlite)
{
    // The provider's case and version suffix do not matter. The quoted path keeps its leading
    // space, which trimming would turn into another file.
    for (const char* provider : {"SQLite", "sqlite", "SQLite.1", "SQLite3"}) {
        const ConnectionPlan plan =
            planConnection(QStringLiteral("Provider=%1;Data Source=' /a b.db'").arg(provider), NoDrivers);
        EXPECT_EQ(plan.engine, EngineKind::Sqlite) << provider;
        EXPECT_EQ(plan.sqlitePath, " /a b.db") << provider;
    }
    // SQLite itself accepts an empty file name and opens a temporary database, so a missing or
    // empty Data Source has to be caught while planning.
    EXPECT_FALSE(errorOf([] { planConnection("Provider=SQLite", NoDrivers); }).isEmpty());
    EXPECT_FALSE(errorOf([] { planConnection("Provider=SQLite;Data Source=", NoDrivers); }).isEmpty());
}

TEST(DataLinkPlan, OdbcThroughMsdasql)
{
    struct Case
    {
        QString init;
        QString odbc;
        QStringList secrets;
    };
    // Extended Properties go first, without their trailing ';', and the other properties follow
    // under their ODBC keys: Data Source as DSN, User ID as UID, Password as PWD, Initial Catalog
    // as DATABASE. A password that needs braces is listed as a secret both bare and quoted,
    // because an error could repeat either form.
    const Case cases[] = {
        {"Provider=MSDASQL.1;Data Source=transfers;User ID=op;Password=pw;Initial Catalog=main",
         "DSN=transfers;UID=op;PWD=pw;DATABASE=main",
         {"pw"}},
        {"Provider=MSDASQL;Extended Properties=\"DRIVER={PostgreSQL Unicode};SERVER=127.0.0.1;PWD={p;w};\"",
         "DRIVER={PostgreSQL Unicode};SERVER=127.0.0.1;PWD={p;w}",
         {"p;w", "{p;w}"}},
        {"Provider=msdasql;Extended Properties='DSN=a;pwd=x';User ID=u", "DSN=a;pwd=x;UID=u", {"x"}},
        // A value holding ";" stays one value: it cannot add a key of its own.
        {"Provider=MSDASQL;Data Source=\"dsn;DRIVER=evil\";User ID='bob;UID=root';Password=\"a}b;c\"",
         "DSN={dsn;DRIVER=evil};UID={bob;UID=root};PWD={a}}b;c}",
         {"a}b;c", "{a}}b;c}"}},
        // libpq's own keywords inside psqlODBC's pqopt carry passwords too.
        {"Provider=MSDASQL;Data Source=d;Extended Properties=\"pqopt={sslpassword='k y' password=pw}\"",
         "pqopt={sslpassword='k y' password=pw};DSN=d",
         {"k y", "pw"}},
    };
    for (const Case& c : cases) {
        const ConnectionPlan plan = planConnection(c.init, NoDrivers);
        EXPECT_EQ(plan.engine, EngineKind::Odbc) << c.init.toStdString();
        EXPECT_EQ(plan.odbcConnectionString, c.odbc) << c.init.toStdString();
        EXPECT_EQ(plan.secrets, c.secrets) << c.init.toStdString();
    }
}

TEST(DataLinkPlan, ConnectTimeoutBoundsTheLogin)
{
    // The first case sets the default of 15 seconds. Quoted spaces around a number are tolerated,
    // so ' 40 ' gives 40, while a negative number or a word falls back to 15.
    const std::pair<const char*, int> cases[] = {
        {"", 15},
        {";Connect Timeout=3", 3},
        {";connect timeout=' 40 '", 40},
        // Waiting for ever is not an answer: the default then.
        {";Connect Timeout=0", 15},
        {";Connect Timeout=-5", 15},
        {";Connect Timeout=soon", 15},
    };
    for (const auto& [extra, seconds] : cases) {
        const QString init = QStringLiteral("Provider=MSDASQL;Data Source=d") + QString::fromUtf8(extra);
        EXPECT_EQ(planConnection(init, NoDrivers).loginTimeout, std::chrono::seconds(seconds)) << extra;
    }
}

TEST(DataLinkPlan, SqlServerProvidersPickAnInstalledDriver)
{
    const QString init = "Provider=%1;Data Source=db1,1433;Initial Catalog=transfers;User ID=sa;Password=pw";
    for (const char* provider : {"SQLOLEDB", "SQLOLEDB.1", "SQLNCLI11", "MSOLEDBSQL", "MSOLEDBSQL19"}) {
        // FreeTDS is listed before Microsoft's driver, yet Driver 17 is chosen: preference
        // decides, not the order of the list. The comma in db1,1433 needs no braces.
        const ConnectionPlan plan = planConnection(
            init.arg(provider), drivers({"PostgreSQL Unicode", "FreeTDS", "ODBC Driver 17 for SQL Server"}));
        EXPECT_EQ(plan.engine, EngineKind::Odbc);
        EXPECT_EQ(plan.odbcConnectionString,
                  "DRIVER={ODBC Driver 17 for SQL Server};SERVER=db1,1433;DATABASE=transfers;UID=sa;PWD=pw")
            << provider;
        EXPECT_EQ(plan.secrets, QStringList{"pw"});
    }
    // Both Microsoft drivers are present and the older is listed first, so taking the first match
    // would fail here.
    const ConnectionPlan newest = planConnection(
        init.arg("SQLOLEDB"), drivers({"ODBC Driver 17 for SQL Server", "ODBC Driver 18 for SQL Server"}));
    EXPECT_TRUE(newest.odbcConnectionString.startsWith("DRIVER={ODBC Driver 18 for SQL Server};"));

    // Integrated Security becomes Trusted_Connection=yes, and no UID or PWD is written. FreeTDS
    // serves when it is the only candidate.
    const ConnectionPlan trusted =
        planConnection("Provider=SQLOLEDB.1;Integrated Security=sspi;Data Source=db1;Initial Catalog=t",
                       drivers({"FreeTDS"}));
    EXPECT_EQ(trusted.odbcConnectionString, "DRIVER={FreeTDS};SERVER=db1;DATABASE=t;Trusted_Connection=yes");

    // A driver for another database must not be taken as a substitute.
    EXPECT_EQ(errorOf([&] { planConnection(init.arg("SQLOLEDB"), drivers({"PostgreSQL Unicode"})); }),
              "No SQL Server ODBC driver is installed (ODBC Driver 18 or 17 for SQL Server, or FreeTDS)");
}

TEST(DataLinkPlan, UnknownProviders)
{
    for (const char* init : {"Provider=Microsoft.Jet.OLEDB.4.0;Data Source=a.mdb", "Data Source=a.db", "",
                             "Provider=MSDASQLX", "Provider=OraOLEDB.Oracle"}) {
        // A SQL Server driver is on offer, so the error can only come from the provider. MSDASQLX
        // shows that a known name with extra letters does not match, and a missing provider gets
        // the same message as an unknown one.
        EXPECT_EQ(errorOf([&] { planConnection(init, drivers({"FreeTDS"})); }),
                  "Provider cannot be found. It may not be properly installed.")
            << init;
    }
}
