/*
 * Wraps POSIX calls and turns their return codes and errno into the plain types the header
 * declares, so callers handle no system constants. Nothing is remembered between calls, but the
 * umask and the SIGPIPE setting belong to the whole process and hold for whatever runs after them.
 * Writing depends on the latter: a closed pipe can be reported as a result only once the signal is
 * ignored, so that has to be set up before the first write.
 */
#include "platform/SystemCalls.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <QFile>
#include <sys/stat.h>
#include <unistd.h>

namespace quelvane {

void keepCreatedFilesPrivate()
{
    ::umask(077);
}

void ignoreClosedPipes()
{
    std::signal(SIGPIPE, SIG_IGN);
}

std::optional<std::uint64_t> physicalMemoryBytes()
{
    const long pages = ::sysconf(_SC_PHYS_PAGES);
    const long pageSize = ::sysconf(_SC_PAGESIZE);
    if (pages <= 0 || pageSize <= 0)
        return std::nullopt;
    // Widened before multiplying, so a 32-bit long cannot overflow: 2097152 pages of 4096 bytes
    // give 8589934592.
    return static_cast<std::uint64_t>(pages) * static_cast<std::uint64_t>(pageSize);
}

WriteResult writeAll(StandardStream stream, QByteArrayView bytes)
{
    const int fd = stream == StandardStream::Output ? STDOUT_FILENO : STDERR_FILENO;
    const char* at = bytes.data();
    qsizetype left = bytes.size();
    while (left > 0) {
        const ssize_t written = ::write(fd, at, static_cast<std::size_t>(left));
        if (written < 0 && errno == EINTR)
            continue;
        if (written < 0)
            return errno == EPIPE ? WriteResult::ClosedByReader : WriteResult::Failed;
        // A write may take only part of the bytes: if 4 of 10 go out, the next call starts at
        // offset 4 with 6 left.
        at += written;
        left -= written;
    }
    return WriteResult::Written;
}

void endProcessNow(int status)
{
    ::_exit(status);
}

FileStamp fileStamp(const QString& path)
{
    FileStamp stamp;
    struct stat info
    {
    };
    // Any failure of stat, not only a missing file, leaves the default stamp, so two failed
    // lookups compare equal.
    if (::stat(QFile::encodeName(path).constData(), &info) != 0)
        return stamp;
    stamp.exists = true;
    stamp.device = static_cast<unsigned long long>(info.st_dev);
    stamp.inode = static_cast<unsigned long long>(info.st_ino);
    stamp.size = static_cast<long long>(info.st_size);
    stamp.modified = static_cast<long long>(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec;
    stamp.changed = static_cast<long long>(info.st_ctim.tv_sec) * 1000000000 + info.st_ctim.tv_nsec;
    return stamp;
}

ReadLock lockForReading(int descriptor)
{
    struct flock lock
    {
    };
    lock.l_type = F_RDLCK;
    lock.l_whence = SEEK_SET;
    // Start 0 with length 0 covers the file to its end, however far it grows.
    lock.l_start = 0;
    lock.l_len = 0;
    // F_SETLK returns at once instead of waiting. The lock is the process's: closing any of its
    // descriptors for this file drops it.
    if (::fcntl(descriptor, F_SETLK, &lock) == 0)
        return ReadLock::Taken;
    return errno == EACCES || errno == EAGAIN ? ReadLock::HeldByWriter : ReadLock::Unsupported;
}

} // namespace quelvane
