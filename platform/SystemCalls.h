#pragma once

#include <cstdint>
#include <optional>
#include <QByteArrayView>
#include <QString>

// The operating system's calls that Qt does not wrap, for the rooms above: they stay portable, and
// a port to another system changes this file's source alone.
namespace quelvane {

// Files the process creates are for its user's eyes only (a driver's logs hold passwords).
void keepCreatedFilesPrivate();

// A reader that closes a pipe early ends the writing, not the process.
void ignoreClosedPipes();

// The machine's physical memory, or nothing where it cannot be told.
std::optional<std::uint64_t> physicalMemoryBytes();

enum class StandardStream
{
    Output,
    Error
};
enum class WriteResult
{
    Written,
    ClosedByReader, // a closed pipe: the reader's choice, not a fault
    Failed
};
// Writes every byte, carrying on after interruptions. Takes no lock and no memory, so that it may
// be called from any thread while another writes.
WriteResult writeAll(StandardStream stream, QByteArrayView bytes);

// Ends the process at once with the status: no destructors, handlers or buffers run, so that a
// thread can end it while another is stuck in a call that never returns.
[[noreturn]] void endProcessNow(int status);

// What tells whether a file was replaced or written, even within the clock's resolution.
struct FileStamp
{
    bool exists = false;
    unsigned long long device = 0;
    unsigned long long inode = 0;
    long long size = 0;
    long long modified = 0; // nanoseconds
    long long changed = 0;  // status change, nanoseconds; moves with every write
    bool operator==(const FileStamp&) const = default;
};
FileStamp fileStamp(const QString& path);

enum class ReadLock
{
    Taken,
    HeldByWriter,
    Unsupported // by the file's file system: reading still works there
};
// A shared lock on the whole open file, which keeps out writers that lock.
ReadLock lockForReading(int descriptor);

} // namespace quelvane
