#include "platform/ReadOnlyFile.h"

#include "platform/Error.h"

#include <cerrno>
#include <cstring>
#include <functional>
#include <gtest/gtest.h>
#include <QFile>
#include <QTemporaryDir>

using namespace quelvane;

namespace {

QString errorOf(const std::function<void()>& read)
{
    try {
        read();
    } catch (const Error& error) {
        return error.message();
    }
    return {};
}

} // namespace

// Reads longer than one system call, the positioned read leaving the position where it was, and
// fewer bytes than asked only at the end of the file.
TEST(ReadOnlyFile, ReadsWholeAcrossCallsAndReadAtKeepsThePosition)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QByteArray contents;
    for (int i = 0; i < 70000; ++i)
        contents.append(static_cast<char>('a' + i % 26));
    QFile out(dir.filePath(QStringLiteral("data")));
    ASSERT_TRUE(out.open(QIODevice::WriteOnly) && out.write(contents) == contents.size());
    out.close();

    const ReadOnlyFile file(out.fileName());
    ASSERT_TRUE(file.isRegular()) << qPrintable(file.openError());
    const QString what = QStringLiteral("data file");
    // maxBytes + 1, so that a caller tells a file of maxBytes from a larger one.
    EXPECT_EQ(file.read(66000, what), contents.left(66001));
    EXPECT_EQ(file.readAt(3, 4, what), contents.mid(3, 4));
    EXPECT_EQ(file.readAt(69990, 100, what), contents.mid(69990));
    EXPECT_EQ(file.readAt(70000, 10, what), QByteArray());
    EXPECT_EQ(file.read(100000, what), contents.mid(66001));
}

// A failed read names what was read, the path and the system's reason: a folder opens, but
// neither read takes bytes from it.
TEST(ReadOnlyFile, AFailedReadNamesTheFile)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const ReadOnlyFile folder(dir.path());
    ASSERT_TRUE(folder.isFolder()) << qPrintable(folder.openError());
    const QString what = QStringLiteral("settings file");
    const QString expected = QStringLiteral("Cannot read the settings file '%1': %2")
                                 .arg(dir.path(), QString::fromLocal8Bit(std::strerror(EISDIR)));
    EXPECT_EQ(errorOf([&] { folder.read(10, what); }), expected);
    EXPECT_EQ(errorOf([&] { folder.readAt(0, 10, what); }), expected);
}
