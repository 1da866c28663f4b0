/*
 * Feeds AdoQuery damaged, oversized and missing input and checks that it answers with a telling
 * error, stays unconnected when the connection failed, and keeps its connection when only a
 * statement failed. The fixture gives a test its own temporary folder with a one-row SQLite
 * database. The connection checks write bytes to a data link file, hand a string naming it to a
 * fresh query and look at the error of the open. The last test instead keeps one query through
 * good and bad statements, so damage done by one would show in the next.
 */
#include "data/AdoQuery.h"
#include "QueryProbe.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <random>
#include <sys/stat.h>

using namespace quelvane;
using test::openAll;
using test::openError;

namespace {

// The byte order mark comes first, then the code units as they lie in memory, so the result is
// little-endian only on a little-endian machine. size() counts 16-bit units, hence the doubling.
QByteArray utf16le(const QString& text)
{
    QByteArray bytes("\xFF\xFE", 2);
    bytes.append(reinterpret_cast<const char*>(text.utf16()), text.size() * 2);
    return bytes;
}

// A fixed seed makes the generator repeat itself, so a failing case fails again with the same
// bytes; another stream number gives other noise.
QByteArray noise(std::size_t size, unsigned stream)
{
    std::mt19937 random(stream);
    QByteArray bytes(static_cast<qsizetype>(size), Qt::Uninitialized);
    for (char& byte : bytes)
        byte = static_cast<char>(random() & 0xFF);
    return bytes;
}

class BadInput : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        dbPath = dir.filePath(QStringLiteral("transfers.db"));
        test::makeSqliteDatabase(dbPath, "create table t(x); insert into t values(1);");
    }

    // Takes a new AdoQuery for every call, so no connection or error carries over from the case
    // before. The statement is valid for the fixture's table; what fails here is the connection.
    QString errorWith(const QString& connectionString)
    {
        AdoQuery query(test::dottedFormats());
        query.setConnectionString(connectionString);
        const QString error = openError(query, QStringLiteral("select x from t"));
        EXPECT_FALSE(query.connected()) << error.toStdString();
        return error;
    }

    // Overwrites the same bad.udl on every call. The "not a database" case counts on that name:
    // its Data Source is the link file itself, which SQLite then opens and rejects.
    QString errorWithFile(const QByteArray& bytes)
    {
        return errorWith(test::connectionStringFor(test::writeFile(dir, QStringLiteral("bad.udl"), bytes)));
    }

    QTemporaryDir dir;
    QString dbPath;
};

} // namespace

TEST_F(BadInput, DataLinkFilesThatNameNoUsableDatabase)
{
    const QString provider = QStringLiteral("Provider cannot be found. It may not be properly installed.");
    const QString nothing = QStringLiteral("holds no connection properties");
    struct Case
    {
        const char* what;
        QByteArray bytes;
        QString expected; // the whole message, or a part of it
    };
    // Damage that still leaves some property ends in the provider error, while a file with no
    // property line at all has a message of its own. The NUL case passes its length, 30, because a
    // plain literal would end at the NUL after "SQL".
    const Case cases[] = {
        {"unknown provider", utf16le("[oledb]\r\nProvider=Nope.1;Data Source=x\r\n"), provider},
        {"no provider", utf16le("[oledb]\r\nData Source=x\r\n"), provider},
        {"empty file", QByteArray(), nothing},
        {"header and comments only", utf16le("[oledb]\r\n; Everything after this line\r\n\r\n"), nothing},
        {"BOM only", QByteArray("\xFF\xFE"), nothing},
        {"UTF-16 with an odd byte", utf16le("[oledb]\r\nProvider=Nope\r\n") + 'x', provider},
        {"NUL bytes", QByteArray("Provider=SQL\0ite;Data Source=x", 30), provider},
        {"binary noise", noise(4096, 1), provider},
        {"UTF-16 noise", QByteArray("\xFF\xFE") + noise(4096, 2), provider},
        {"SQLite without a file", utf16le("[oledb]\r\nProvider=SQLite;Data Source=\r\n"), "Data Source"},
        {"long line", QByteArray("Provider=Nope;Data Source=") + QByteArray(512 * 1024, 'A'), provider},
        {"huge file", QByteArray("Provider=Nope;Data Source=") + QByteArray(20 * 1024 * 1024, 'A'),
         "is too large"},
        {"huge file name", utf16le("Provider=SQLite;Data Source=" + QString(200 * 1024, QLatin1Char('a'))),
         "unable to open database file"},
        {"not a database", utf16le("Provider=SQLite;Data Source=" + dir.filePath("bad.udl")),
         "file is not a database"},
    };
    for (const Case& c : cases) {
        // Timed case by case, so one slow input, such as the 20 MiB file or the 512 KiB line,
        // cannot hide behind the quick ones.
        QElapsedTimer clock;
        clock.start();
        const QString error = errorWithFile(c.bytes);
        // Only the first 300 characters are printed, since an error may quote a file name of 200
        // KiB.
        EXPECT_TRUE(error.contains(c.expected)) << c.what << ": " << error.left(300).toStdString();
        EXPECT_LT(clock.elapsed(), 10000) << c.what;
    }
}

TEST_F(BadInput, MissingOrUnreadableDataLinkFile)
{
    const QString missing = dir.filePath(QStringLiteral("missing.udl"));
    QString error = errorWith(test::connectionStringFor(missing));
    EXPECT_TRUE(error.startsWith(QStringLiteral("Cannot open the data link file '%1'").arg(missing)))
        << error.toStdString();
    error = errorWith(test::connectionStringFor(dir.path()));
    EXPECT_TRUE(error.contains(QLatin1String("it is a folder"))) << error.toStdString();
    // The key is there but its value is empty, which must be told apart from a file that cannot be
    // opened.
    error = errorWith(QStringLiteral("FILE NAME="));
    EXPECT_EQ(error, "The connection names no data link file");

    // Devices and pipes are not read: one never ends, the other blocks until someone writes.
    const QString fifo = dir.filePath(QStringLiteral("pipe"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    for (const QString& special : {QStringLiteral("/dev/zero"), fifo}) {
        error = errorWith(test::connectionStringFor(special));
        EXPECT_TRUE(error.contains(QLatin1String("not a regular file"))) << error.toStdString();
        // SQLite itself refuses the pipe ("disk I/O error"); the device is found to be no database.
        error = errorWithFile(utf16le("[oledb]\r\nProvider=SQLite;Data Source=" + special + "\r\n"));
        EXPECT_TRUE(error.endsWith(special)) << error.toStdString();
    }
}

TEST_F(BadInput, PasswordsOfTheDataLinkNeverShow)
{
    // The database file is missing, so the message names it; where the password is part of that
    // name, it is masked there too.
    const QString secret = QStringLiteral("s3;cr=t");
    // The folder named after the password is never created, so the open fails and the message has
    // to carry the path.
    const QString missing = dir.filePath(secret + QStringLiteral("/gone.db"));
    const QString error = errorWithFile(
        utf16le(QStringLiteral("[oledb]\r\nProvider=SQLite;Password=\"%1\";Data Source=\"%2\"\r\n")
                    .arg(secret, missing)));
    EXPECT_TRUE(error.contains(QLatin1String("unable to open database file"))) << error.toStdString();
    EXPECT_TRUE(error.contains(QLatin1String("***/gone.db"))) << error.toStdString();
    EXPECT_FALSE(error.contains(secret)) << error.toStdString();
}

TEST_F(BadInput, HugeValuesAndResultsFailClearlyOrArriveWhole)
{
    AdoQuery query(test::dottedFormats());
    query.setConnectionString(
        test::connectionStringFor(test::writeSqliteDataLink(dir, QStringLiteral("db.udl"), dbPath)));

    // SQLite's precision for %c repeats the character, giving one value of 20,000,000 characters.
    // That is within its default limit of 1,000,000,000 bytes for a value; the 2,000,000,000 of
    // the zeroblob below are not.
    test::Opened opened = openAll(query, QStringLiteral("select printf('%.*c', 20000000, 'x')"));
    ASSERT_EQ(opened.error, QString());
    EXPECT_EQ(opened.rows.at(0).at(0).size(), 20000000);

    const QString error = openError(query, QStringLiteral("select zeroblob(2000000000)"));
    EXPECT_TRUE(error.contains(QLatin1String("too big"))) << error.toStdString();

    // A statement with a NUL inside ends there.
    opened = openAll(query, QStringLiteral("select 'a'") + QChar(0) + QStringLiteral("garbage"));
    EXPECT_EQ(opened.error, QString());
    EXPECT_EQ(opened.rows, std::vector<QStringList>({{"a"}}));

    // The recursion adds a row while n is below 300000, so the last row is 300000 itself. The last
    // position equals the row count, so positions start at 1.
    opened = openAll(query, QStringLiteral("with recursive c(n) as (select 1 union all select n + 1 from c "
                                           "where n < 300000) select n, 'row ' || n from c"));
    ASSERT_EQ(opened.error, QString());
    ASSERT_EQ(opened.rows.size(), 300000u);
    EXPECT_EQ(opened.rows.back(), QStringList({"300000", "row 300000"}));
    EXPECT_EQ(opened.positions.back(), 300000);

    // Binary garbage as statement text is a syntax error, not a crash.
    const QString noiseText = QString::fromLatin1(noise(2000, 3));
    EXPECT_FALSE(openError(query, noiseText).isEmpty());
    // Unlike a failed connection, a failed statement must leave the query connected.
    EXPECT_TRUE(query.connected());
}
