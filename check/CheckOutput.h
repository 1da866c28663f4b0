#pragma once

#include "platform/SystemCalls.h"

#include <atomic>
#include <functional>
#include <mutex>
#include <QByteArrayView>
#include <QString>

namespace quelvane {

// Where a writer's text goes, as UTF-8, in pieces of some size: the rows are written as they are
// fetched, and a write per row would cost a call each. Until the first piece leaves, the output
// can still be taken back whole.
class CheckOutput
{
public:
    enum Status
    {
        Open,
        ClosedByReader, // the reader went away (a closed pipe): its choice, not a fault
        Failed,         // the bytes could not be written (a full disk, ...)
        TakenOver       // another thread writes the rest (see takeOver())
    };
    using Destination = std::function<Status(QByteArrayView)>;

    explicit CheckOutput(Destination destination) : m_destination(std::move(destination)) {}
    // The process's standard output or error; a closed pipe ends the output quietly.
    static Destination standard(StandardStream stream);

    // Writers append here, then call flushIfLarge() from time to time.
    QString& text() { return m_piece; }
    void flushIfLarge();
    // Writes what is left.
    Status finish();
    Status status() const { return m_status; }

    // Whether some of the text has left (or was tried); until then discard() takes it all back.
    bool started() const { return m_started; }
    void discard() { m_piece.resize(0); }

    // From another thread: no more of this output leaves after a piece being written now. Returns
    // whether some had already left.
    bool takeOver();

private:
    void flush();

    Destination m_destination;
    QString m_piece;
    std::mutex m_writing;
    std::atomic<Status> m_status = Open;
    std::atomic<bool> m_started = false;
};

} // namespace quelvane
