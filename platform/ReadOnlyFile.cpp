#include "platform/ReadOnlyFile.h"

#include "platform/Error.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <QFile>
#include <unistd.h>

namespace quelvane {

namespace {

QString systemMessage(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

} // namespace

ReadOnlyFile::ReadOnlyFile(const QString& path) : m_path(path)
{
    m_fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (m_fd < 0) {
        m_openError = systemMessage(errno);
        return;
    }
    if (::fstat(m_fd, &m_status) != 0) {
        m_openError = systemMessage(errno);
        ::close(m_fd);
        m_fd = -1;
    }
}

ReadOnlyFile::~ReadOnlyFile()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

QByteArray ReadOnlyFile::read(qint64 maxBytes, const QString& what) const
{
    QByteArray bytes;
    char buffer[65536];
    while (bytes.size() <= maxBytes) {
        const qint64 wanted = std::min<qint64>(sizeof buffer, maxBytes + 1 - bytes.size());
        const ssize_t count = ::read(m_fd, buffer, static_cast<size_t>(wanted));
        if (count < 0) {
            if (errno == EINTR)
                continue;
            throw Error(QStringLiteral("Cannot read the %1 '%2': %3").arg(what, m_path, systemMessage(errno)));
        }
        if (count == 0)
            break;
        bytes.append(buffer, count);
    }
    return bytes;
}

} // namespace quelvane
