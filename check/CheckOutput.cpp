#include "check/CheckOutput.h"

#include <cerrno>
#include <unistd.h>

namespace quelvane {

namespace {

constexpr qsizetype PieceLength = 1 << 16;

} // namespace

CheckOutput::Destination CheckOutput::descriptor(int fd)
{
    return [fd](QByteArrayView bytes) {
        const char* at = bytes.data();
        qsizetype left = bytes.size();
        while (left > 0) {
            const ssize_t written = ::write(fd, at, static_cast<std::size_t>(left));
            if (written < 0 && errno == EINTR)
                continue;
            if (written < 0)
                return errno == EPIPE ? ClosedByReader : Failed;
            at += written;
            left -= written;
        }
        return Open;
    };
}

void CheckOutput::flushIfLarge()
{
    if (m_piece.size() >= PieceLength)
        flush();
}

CheckOutput::Status CheckOutput::finish()
{
    flush();
    return m_status;
}

void CheckOutput::flush()
{
    if (m_status == Open && !m_piece.isEmpty()) {
        const QByteArray bytes = m_piece.toUtf8();
        const std::lock_guard lock(m_writing);
        if (m_status == Open) {
            m_started = true;
            m_status = m_destination(bytes);
        }
    }
    m_piece.resize(0);
}

bool CheckOutput::takeOver()
{
    const std::lock_guard lock(m_writing);
    m_status = TakenOver;
    return m_started;
}

} // namespace quelvane
