#pragma once

#include <QByteArray>
#include <QString>
#include <sys/stat.h>

namespace quelvane {

// A file opened for reading without blocking. What it is (a regular file, a folder, a FIFO) is
// asked of the opened descriptor, so nothing swapped in between a check and the open can make a
// reader wait for a writer.
class ReadOnlyFile
{
public:
    explicit ReadOnlyFile(const QString& path);
    ~ReadOnlyFile();
    ReadOnlyFile(const ReadOnlyFile&) = delete;
    ReadOnlyFile& operator=(const ReadOnlyFile&) = delete;

    bool isOpen() const { return m_fd >= 0; }
    // The system's reason when the open failed.
    QString openError() const { return m_openError; }
    bool isRegular() const { return isOpen() && S_ISREG(m_status.st_mode); }
    bool isFolder() const { return isOpen() && S_ISDIR(m_status.st_mode); }
    int descriptor() const { return m_fd; }
    const struct stat& status() const { return m_status; }
    const QString& path() const { return m_path; }

    // A name under which the system opens this very file again, whatever becomes of its path
    // (/proc/self/fd/N): what a loader that takes only a name is given, so that it loads the
    // file that was checked.
    QString descriptorPath() const;

    // Up to maxBytes + 1 bytes from the current position, so that a caller can tell a file of
    // maxBytes from a larger one without reading the rest. Throws Error naming `what` and the path.
    QByteArray read(qint64 maxBytes, const QString& what) const;
    // Exactly `size` bytes at `offset`, without moving the position; fewer at the end of the file.
    QByteArray readAt(qint64 offset, qint64 size, const QString& what) const;

    // Throws Error unless the file and every folder on its way from the root can be changed by
    // nobody but their owner and root, as ssh refuses loose key files: owned by root or by us; not
    // world-writable; group-writable only for a group of the owner alone; no access-list entry
    // that lets another user, or a group with other members, write; a folder others may write
    // only with the sticky bit. The way is the name as given, each symbolic link followed from the
    // folder it lies in, and it must still lead to the opened file. `what` names the file in the
    // message.
    void requireTrusted(const QString& what) const;

private:
    QString m_path;
    int m_fd = -1;
    QString m_openError;
    struct stat m_status = {};
};

} // namespace quelvane
