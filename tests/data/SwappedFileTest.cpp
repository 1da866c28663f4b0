#include "data/DataLink.h"
#include "data/SqliteEngine.h"
#include "platform/ProfileReader.h"
#include "support/TestSupport.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <fcntl.h>
#include <functional>
#include <gtest/gtest.h>
#include <poll.h>
#include <QFile>
#include <QTemporaryDir>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

using namespace quelvane;

namespace {

// Runs `read` on `path` over and over in a child process while another thread of the child keeps
// exchanging the regular file at `path` with a FIFO (renameat2 RENAME_EXCHANGE), so that some reads
// find a regular file by name and a FIFO at the open. A reader that opens the FIFO blocking waits
// for a writer for ever: the child is killed at the deadline and the test fails.
// Returns "" when every read returned, else what went wrong.
std::string readWhileSwapping(const QString& path, const std::function<void()>& read)
{
    const QString fifo = path + QStringLiteral(".fifo");
    if (::mkfifo(QFile::encodeName(fifo).constData(), 0600) != 0)
        return "no FIFO";
    int done[2];
    if (::pipe(done) != 0)
        return "no pipe";
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(done[0]);
        std::atomic<bool> stop = false;
        const QByteArray a = QFile::encodeName(path);
        const QByteArray b = QFile::encodeName(fifo);
        std::thread swapper([&] {
            while (!stop)
                ::renameat2(AT_FDCWD, a.constData(), AT_FDCWD, b.constData(), RENAME_EXCHANGE);
        });
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(2);
        for (int i = 0; i < 5000 && std::chrono::steady_clock::now() < until; ++i) {
            try {
                read();
            } catch (...) {
                // A clear failure is fine; only waiting is not.
            }
        }
        stop = true;
        swapper.join();
        ::_exit(0);
    }
    ::close(done[1]);
    if (child < 0) {
        ::close(done[0]);
        return "no child process";
    }
    // The pipe ends when the child does.
    pollfd end = {done[0], POLLIN, 0};
    const bool ended = ::poll(&end, 1, 10000) == 1;
    ::close(done[0]);
    if (!ended)
        ::kill(child, SIGKILL);
    int status = 0;
    ::waitpid(child, &status, 0);
    if (!ended)
        return "a read blocked on the FIFO";
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return "the reading child failed";
    return {};
}

class SwappedFile : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        // The file system must be able to exchange two names at once.
        const QByteArray a = QFile::encodeName(test::writeFile(dir, QStringLiteral("a"), "a"));
        const QByteArray b = QFile::encodeName(test::writeFile(dir, QStringLiteral("b"), "b"));
        if (::renameat2(AT_FDCWD, a.constData(), AT_FDCWD, b.constData(), RENAME_EXCHANGE) != 0)
            GTEST_SKIP() << "the temporary folder cannot exchange names (renameat2)";
    }

    QTemporaryDir dir;
};

} // namespace

// A FIFO swapped in between a reader's look at the file and its open does not stop the reader.
TEST_F(SwappedFile, NoReaderWaitsForAFifoSwappedIn)
{
    const QString settings = test::writeFile(dir, QStringLiteral("quelvane.ini"), "[Params]\nTimer=1000\n");
    EXPECT_EQ(readWhileSwapping(settings, [&] { ProfileReader{settings}; }), "");

    const QString database = dir.filePath(QStringLiteral("transfers.db"));
    test::makeSqliteDatabase(database, "create table t(x);");
    const QString dataLink = test::writeSqliteDataLink(dir, QStringLiteral("link.udl"), database);
    EXPECT_EQ(readWhileSwapping(dataLink, [&] { readDataLinkFile(dataLink); }), "");

    EXPECT_EQ(readWhileSwapping(database, [&] { SqliteConnection(database, test::dottedFormats(), {}); }),
              "");
}
