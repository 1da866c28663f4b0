/*
 * Gathers text as UTF-16 and hands it on as UTF-8 once 65536 code units are waiting, with the rest
 * sent by finish(). One mutex covers both the destination call and takeOver(), so a takeover waits
 * for the piece being written, and later pieces are dropped.
 */
#include "check/CheckOutput.h"

namespace quelvane {

namespace {

constexpr qsizetype PieceLength = 1 << 16;

} // namespace

CheckOutput::Destination CheckOutput::standard(StandardStream stream)
{
    return [stream](QByteArrayView bytes) {
        switch (writeAll(stream, bytes)) {
        case WriteResult::Written:
            break;
        case WriteResult::ClosedByReader:
            return ClosedByReader;
        case WriteResult::Failed:
            return Failed;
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
        // Tested again under the lock, since takeOver() may have changed the status after the
        // first test.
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
