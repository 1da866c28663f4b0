#include "platform/StatementFile.h"

#include "platform/Error.h"
#include "platform/TextCodec.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <QFile>
#include <sys/stat.h>
#include <unistd.h>

namespace quelvane {

namespace {

QString systemMessage(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

class FileDescriptor
{
public:
    explicit FileDescriptor(int fd) : m_fd(fd) {}
    ~FileDescriptor()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    int get() const { return m_fd; }

private:
    int m_fd;
};

// The settings reader's cap: no statement comes near it, and a larger file would cost its size in
// memory at every cycle.
constexpr qint64 MaxStatementBytes = 16 * 1024 * 1024;

} // namespace

QString statementFromBytes(const QByteArray& bytes)
{
    const qsizetype nul = bytes.indexOf('\0');
    const QString text = decodeAnsiText(nul < 0 ? bytes : bytes.left(nul));
    QString statement;
    statement.reserve(text.size() + text.size() / 16 + 2);
    qsizetype start = 0;
    const qsizetype size = text.size();
    while (start < size) {
        qsizetype end = start;
        while (end < size && text[end] != QLatin1Char('\r') && text[end] != QLatin1Char('\n'))
            ++end;
        statement.append(QStringView(text).mid(start, end - start));
        statement.append(QLatin1String("\r\n"));
        if (end < size && text[end] == QLatin1Char('\r') && end + 1 < size &&
            text[end + 1] == QLatin1Char('\n'))
            ++end;
        start = end + 1;
    }
    return statement;
}

QString loadStatementFile(const QString& fileName)
{
    if (fileName.isEmpty())
        throw Error(QStringLiteral("No statement file is named"));

    const QByteArray path = QFile::encodeName(fileName);
    // Non-blocking, so a FIFO in the file's place cannot stall the cycle.
    FileDescriptor fd(::open(path.constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
    if (fd.get() < 0)
        throw Error(
            QStringLiteral("Cannot open the statement file '%1': %2").arg(fileName, systemMessage(errno)));

    struct stat info
    {
    };
    if (::fstat(fd.get(), &info) != 0)
        throw Error(
            QStringLiteral("Cannot read the statement file '%1': %2").arg(fileName, systemMessage(errno)));
    if (!S_ISREG(info.st_mode))
        throw Error(QStringLiteral("The statement file '%1' is not a regular file").arg(fileName));

    // A shared lock keeps writers that lock out while we read, and fails when one holds the file.
    struct flock lock
    {
    };
    lock.l_type = F_RDLCK;
    lock.l_whence = SEEK_SET;
    lock.l_start = 0;
    lock.l_len = 0;
    if (::fcntl(fd.get(), F_SETLK, &lock) != 0) {
        if (errno == EACCES || errno == EAGAIN)
            throw Error(QStringLiteral("The statement file '%1' is locked for writing by another process")
                            .arg(fileName));
        // Locks may be unsupported on the file's file system; reading still works there.
    }

    QByteArray bytes;
    char buffer[65536];
    for (;;) {
        // One byte past the cap tells a file at the cap from a larger one.
        const qint64 wanted = std::min<qint64>(sizeof buffer, MaxStatementBytes + 1 - bytes.size());
        const ssize_t count = ::read(fd.get(), buffer, static_cast<size_t>(wanted));
        if (count < 0) {
            if (errno == EINTR)
                continue;
            throw Error(QStringLiteral("Cannot read the statement file '%1': %2")
                            .arg(fileName, systemMessage(errno)));
        }
        if (count == 0)
            break;
        bytes.append(buffer, count);
        if (bytes.size() > MaxStatementBytes)
            throw Error(QStringLiteral("The statement file '%1' is too large (more than %2 MB)")
                            .arg(fileName)
                            .arg(MaxStatementBytes / (1024 * 1024)));
    }
    return statementFromBytes(bytes);
}

} // namespace quelvane
