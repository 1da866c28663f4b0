#pragma once

#include <functional>
#include <QByteArrayView>
#include <QString>

namespace quelvane {

// Where a writer's text goes, as UTF-8, in pieces of some size: the whole text at once would
// double the memory a large result holds, and a write per row costs a call each.
class CheckOutput
{
public:
    enum Status
    {
        Open,
        ClosedByReader, // the reader went away (a closed pipe): its choice, not a fault
        Failed          // the bytes could not be written (a full disk, ...)
    };
    using Destination = std::function<Status(QByteArrayView)>;

    explicit CheckOutput(Destination destination) : m_destination(std::move(destination)) {}
    // A file descriptor, written with write(2); a closed pipe ends the output quietly.
    static Destination descriptor(int fd);

    // Writers append here, then call flushIfLarge() from time to time.
    QString& text() { return m_piece; }
    void flushIfLarge();
    // Writes what is left.
    Status finish();
    Status status() const { return m_status; }

private:
    void flush();

    Destination m_destination;
    QString m_piece;
    Status m_status = Open;
};

} // namespace quelvane
