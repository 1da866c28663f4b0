/*
 * Checks how the bytes of a statement file become a statement and which files are refused. The
 * conversion cases call statementFromBytes directly; the disk cases write files into a temporary
 * folder and go through loadStatementFile, with errorOf turning a thrown Error into its message.
 * Refusals of a named file must contain its path. The lock cases use a forked child that reports
 * through one pipe and is released through another.
 */
#include "data/StatementFile.h"

#include "platform/Error.h"
#include "support/TestSupport.h"

#include <chrono>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <QFile>
#include <QTemporaryDir>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace quelvane;

namespace {

// An empty result means that the file loaded. An exception of another type is not caught here and
// fails the test.
QString errorOf(const QString& fileName)
{
    try {
        loadStatementFile(fileName);
    } catch (const Error& error) {
        return error.message();
    }
    return {};
}

// A child process that holds an fcntl lock on a file until released; fcntl locks belong to a
// process, so only another process can show the conflict.
class LockHolder
{
public:
    // Returns once the child has reported its lock or ten seconds have passed, so locked() is
    // settled from then on. The type is F_WRLCK or F_RDLCK.
    LockHolder(const QString& path, short type)
    {
        // Encoded before the fork, which leaves the child with little more than plain system
        // calls.
        const QByteArray name = QFile::encodeName(path);
        int ready[2];
        int release[2];
        // Both members stay at -1 on this path, so locked() is false and release() does nothing.
        if (::pipe(ready) != 0 || ::pipe(release) != 0)
            return;
        m_pid = ::fork();
        if (m_pid == 0) {
            ::close(ready[0]);
            ::close(release[1]);
            // A write lock needs a descriptor open for writing, and a read lock one open for
            // reading.
            const int fd = ::open(name.constData(), type == F_WRLCK ? O_RDWR : O_RDONLY);
            // The zeroed start and length, counted from SEEK_SET, cover the whole file, however
            // long it is.
            struct flock lock = {};
            lock.l_type = type;
            lock.l_whence = SEEK_SET;
            // F_SETLK does not wait: a conflicting lock is reported at once as 'n'.
            const char status = (fd >= 0 && ::fcntl(fd, F_SETLK, &lock) == 0) ? 'y' : 'n';
            (void)!::write(ready[1], &status, 1);
            char byte;
            (void)!::read(release[0], &byte, 1); // returns when the parent writes or exits
            ::_exit(0);
        }
        ::close(ready[1]);
        ::close(release[0]);
        m_release = release[1];
        // The parent has closed its own write end, so a child that dies without reporting shows up
        // as end of file: read returns 0 and m_locked stays false.
        pollfd wait = {ready[0], POLLIN, 0};
        char status = 'n';
        if (m_pid > 0 && ::poll(&wait, 1, 10000) == 1 && ::read(ready[0], &status, 1) == 1)
            m_locked = status == 'y';
        ::close(ready[0]);
    }
    ~LockHolder() { release(); }

    bool locked() const { return m_locked; }

    // The byte wakes the child, whose exit drops the lock; waitpid makes sure of that before
    // returning. Both members are then reset, so the destructor may call this again after an
    // explicit release.
    void release()
    {
        if (m_release >= 0) {
            (void)!::write(m_release, "x", 1);
            ::close(m_release);
            m_release = -1;
        }
        if (m_pid > 0) {
            ::waitpid(m_pid, nullptr, 0);
            m_pid = -1;
        }
    }

private:
    pid_t m_pid = -1;
    int m_release = -1;
    bool m_locked = false;
};

} // namespace

TEST(StatementFile, LinesAreJoinedWithCrLfAfterEach)
{
    // A last line without an end gets one, but empty input stays empty. Explicit lengths keep the
    // bytes after an embedded NUL. The bytes CF F0 E8 are not valid UTF-8, so they are read as
    // 1251.
    const std::pair<QByteArray, QString> cases[] = {
        {"", ""},
        {"select 1", "select 1\r\n"},
        {"select 1\r\n", "select 1\r\n"},
        {"a\rb\nc\r\nd", "a\r\nb\r\nc\r\nd\r\n"},
        {"a\n\r", "a\r\n\r\n"}, // LF then a lone CR: two line ends
        {"a\r\n\r\nb\n\n", "a\r\n\r\nb\r\n\r\n"},
        {"\n", "\r\n"},
        {QByteArray("select 1\0 garbage\r\nmore", 24), "select 1\r\n"},
        {QByteArray("\0select", 7), ""},
        {"\xEF\xBB\xBFselect '\xD0\x9F'", "select 'П'\r\n"},
        {"select '\xCF\xF0\xE8'", "select 'При'\r\n"},
        // The NUL is cut before decoding, so a 1251 byte after it does not change the encoding.
        {QByteArray("'\xD0\x9F'\0\xCF", 6), "'П'\r\n"},
    };
    for (const auto& [bytes, statement] : cases)
        EXPECT_EQ(statementFromBytes(bytes), statement) << bytes.toStdString();
}

class StatementFileOnDisk : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(dir.isValid()); }
    QTemporaryDir dir;
};

TEST_F(StatementFileOnDisk, LoadsTheWholeFile)
{
    QByteArray big;
    // Even lines end in CR LF and odd ones in LF, so a loader that doubled or missed an end would
    // change the count. The file comes to about 259 KB.
    for (int i = 0; i < 20000; ++i)
        big.append("select ").append(QByteArray::number(i)).append(i % 2 ? "\n" : "\r\n");
    const QString path = test::writeFile(dir, "query.sql", big);
    const QString statement = loadStatementFile(path);
    EXPECT_EQ(statement.count("\r\n"), 20000);
    EXPECT_TRUE(statement.endsWith("select 19999\r\n"));

    EXPECT_EQ(loadStatementFile(test::writeFile(dir, "empty.sql", "")), QString());
    EXPECT_EQ(loadStatementFile(test::writeFile(dir, "nul.sql", QByteArray("a\nb\0c", 5))), "a\r\nb\r\n");
}

TEST_F(StatementFileOnDisk, ClearErrors)
{
    // There is no path to name here, so any message will do.
    EXPECT_FALSE(errorOf(QString()).isEmpty());

    const QString missing = dir.filePath("missing.sql");
    EXPECT_TRUE(errorOf(missing).contains(missing)) << errorOf(missing).toStdString();
    EXPECT_TRUE(errorOf(dir.path()).contains(dir.path()));

    const QString fifo = dir.filePath("fifo.sql");
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    EXPECT_TRUE(errorOf(fifo).contains(fifo)); // and does not wait for a writer

    const QString unreadable = test::writeFile(dir, "unreadable.sql", "select 1");
    ASSERT_TRUE(QFile::setPermissions(unreadable, QFileDevice::WriteOwner));
    if (::geteuid() != 0) { // root reads it all the same
        EXPECT_TRUE(errorOf(unreadable).contains(unreadable));
    }
}

// A file far larger than any statement fails clearly, and is not read to its end: a sparse file of
// many gigabytes fails as fast as a small one.
TEST_F(StatementFileOnDisk, FileBeyondTheCapFails)
{
    // The cap is inclusive: 16777216 bytes load, and one byte more is refused.
    const qint64 cap = 16 * 1024 * 1024;
    QByteArray atCap(cap, ' ');
    atCap.replace(0, 8, "select 1");
    EXPECT_TRUE(loadStatementFile(test::writeFile(dir, "cap.sql", atCap)).startsWith("select 1"));

    const QString over = test::writeFile(dir, "over.sql", atCap + " ");
    EXPECT_TRUE(errorOf(over).contains(over)) << errorOf(over).toStdString();
    EXPECT_TRUE(errorOf(over).contains("too large")) << errorOf(over).toStdString();

    const QString sparse = test::writeFile(dir, "sparse.sql", "select 1");
    // The added bytes read as NUL, so the text alone would be just "select 1"; the size has to
    // cause the refusal.
    ASSERT_TRUE(QFile::resize(sparse, qint64(4) * 1024 * 1024 * 1024));
    const auto started = std::chrono::steady_clock::now();
    EXPECT_TRUE(errorOf(sparse).contains("too large")) << errorOf(sparse).toStdString();
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5));
}

TEST_F(StatementFileOnDisk, WriteLockOfAnotherProcessRefusesTheLoad)
{
    const QString path = test::writeFile(dir, "query.sql", "select 1\n");
    {
        LockHolder writer(path, F_WRLCK);
        ASSERT_TRUE(writer.locked());
        const QString error = errorOf(path);
        EXPECT_TRUE(error.contains(path)) << error.toStdString();
        EXPECT_TRUE(error.contains("locked")) << error.toStdString();
        // Returns after the child is gone, so the load below cannot meet the old lock.
        writer.release();
        EXPECT_EQ(loadStatementFile(path), "select 1\r\n");
    }
    {
        // A shared lock of another process does not stop the load.
        LockHolder reader(path, F_RDLCK);
        ASSERT_TRUE(reader.locked());
        EXPECT_EQ(loadStatementFile(path), "select 1\r\n");
    }
}
