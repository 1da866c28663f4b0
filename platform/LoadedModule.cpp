/*
 * Loads a shared module after its opened file has passed a chain of checks, then looks up its
 * entries. The constructor checks one open descriptor and hands that descriptor's path to dlopen,
 * so the file examined is the file loaded even if the name comes to mean another file meanwhile.
 * ElfReader walks the program headers, checks that the file is long enough for them and finds the
 * build id. A failed step throws, so an object that exists has a loaded module for symbol() to
 * search.
 */
#include "platform/LoadedModule.h"

#include "platform/Error.h"
#include "platform/ReadOnlyFile.h"

#include <cstring>
#include <dlfcn.h>
#include <elf.h>
#include <link.h>
#include <QFile>

// The program's own ELF header, placed by the linker: the module must be for the same machine.
extern "C" const ElfW(Ehdr) __ehdr_start; // NOLINT(bugprone-reserved-identifier): the linker's name

namespace quelvane {

namespace {

// Reads the module's headers through the opened file and returns its build id.
class ElfReader
{
public:
    ElfReader(const ReadOnlyFile& file, const QString& what) : m_file(file), m_what(what) {}

    QByteArray buildId()
    {
        const QByteArray headerBytes = read(0, sizeof(ElfW(Ehdr)));
        ElfW(Ehdr) header;
        std::memcpy(&header, headerBytes.constData(), sizeof header);
        // The entry size must match too, because the table below is read as an array of this
        // program's ElfW(Phdr).
        if (std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0 ||
            header.e_ident[EI_CLASS] != __ehdr_start.e_ident[EI_CLASS] ||
            header.e_ident[EI_DATA] != __ehdr_start.e_ident[EI_DATA] || header.e_type != ET_DYN ||
            header.e_machine != __ehdr_start.e_machine || header.e_phentsize != sizeof(ElfW(Phdr)))
            fail(QStringLiteral("is not a shared module for this machine"));
        // The section table commonly lies near the end of a file, so this notices a missing tail
        // that the loaded segments alone might not show.
        if (header.e_shoff != 0)
            within(header.e_shoff, qint64(header.e_shnum) * header.e_shentsize);
        const QByteArray table = read(header.e_phoff, qint64(header.e_phnum) * sizeof(ElfW(Phdr)));
        QByteArray id;
        for (int i = 0; i < header.e_phnum; ++i) {
            ElfW(Phdr) segment;
            std::memcpy(&segment, table.constData() + i * sizeof segment, sizeof segment);
            // Loaded segments get mapped, so their bytes must lie within the file. The first note
            // segment that yields a build id decides.
            if (segment.p_type == PT_LOAD)
                within(segment.p_offset, segment.p_filesz);
            else if (segment.p_type == PT_NOTE && id.isEmpty())
                id = noteBuildId(read(segment.p_offset, segment.p_filesz));
        }
        return id;
    }

private:
    [[noreturn]] void fail(const QString& why) const
    {
        throw Error(QStringLiteral("The %1 '%2' %3").arg(m_what, m_file.path(), why));
    }

    void within(quint64 offset, quint64 size) const
    {
        const quint64 length = static_cast<quint64>(m_file.status().st_size);
        // Subtracting instead of adding keeps a huge offset or size from wrapping round. In a file
        // of 1000 bytes, offset 900 with size 200 fails, as 200 exceeds the 100 left.
        if (offset > length || size > length - offset)
            fail(QStringLiteral("is cut short: %1 bytes, where its headers need %2")
                     .arg(length)
                     .arg(offset + size));
    }

    QByteArray read(quint64 offset, quint64 size) const
    {
        within(offset, size);
        QByteArray bytes = m_file.readAt(static_cast<qint64>(offset), static_cast<qint64>(size), m_what);
        if (static_cast<quint64>(bytes.size()) != size)
            fail(QStringLiteral("is cut short"));
        return bytes;
    }

    static QByteArray noteBuildId(const QByteArray& notes)
    {
        qsizetype at = 0;
        const auto align = [](quint64 n) { return (n + 3) & ~quint64(3); };
        while (at + qsizetype(sizeof(ElfW(Nhdr))) <= notes.size()) {
            ElfW(Nhdr) note;
            // A note is a header, a name and a description, the last two padded to 4 bytes. With a
            // 4-byte name and a 20-byte id, a note at 0 has its name at 12, its id at 16 and its
            // end at 36.
            std::memcpy(&note, notes.constData() + at, sizeof note);
            const quint64 nameAt = at + sizeof note;
            const quint64 descAt = nameAt + align(note.n_namesz);
            const quint64 end = descAt + align(note.n_descsz);
            // The lengths come from the file, so they are checked before the name or the id is
            // touched.
            if (end > quint64(notes.size()))
                break;
            // The name's length counts its NUL, and the comparison covers it.
            if (note.n_type == NT_GNU_BUILD_ID && note.n_namesz == 4 &&
                std::memcmp(notes.constData() + nameAt, "GNU", 4) == 0)
                return notes.mid(qsizetype(descAt), qsizetype(note.n_descsz));
            at = qsizetype(end);
        }
        return {};
    }

    const ReadOnlyFile& m_file;
    QString m_what;
};

void requireModuleFile(const ReadOnlyFile& file, const QString& what)
{
    if (!file.isOpen())
        throw Error(QStringLiteral("Cannot open the %1 '%2': %3").arg(what, file.path(), file.openError()));
    if (!file.isRegular())
        throw Error(QStringLiteral("The %1 '%2' is not a regular file").arg(what, file.path()));
}

} // namespace

LoadedModule::LoadedModule(const QString& path, const QByteArray& expectedBuildId, const QString& what)
    : m_file(path), m_what(what)
{
    const ReadOnlyFile& file = m_file;
    requireModuleFile(file, what);
    file.requireTrusted(what);
    const QByteArray id = ElfReader(file, what).buildId();
    // A module without a build id is refused even if the expected one is empty as well.
    if (id.isEmpty() || id != expectedBuildId)
        throw Error(QStringLiteral("The %1 '%2' is not the one of this build of the program (build id %3, "
                                   "expected %4)")
                        .arg(what, path,
                             id.isEmpty() ? QStringLiteral("none") : QString::fromLatin1(id.toHex()),
                             QString::fromLatin1(expectedBuildId.toHex())));
    // RTLD_NOW makes an unresolved function fail here instead of at its first call; RTLD_LOCAL
    // keeps the module's symbols out of the lookups of libraries loaded later.
    m_handle = ::dlopen(QFile::encodeName(file.descriptorPath()).constData(), RTLD_NOW | RTLD_LOCAL);
    if (m_handle == nullptr)
        throw Error(QStringLiteral("Cannot load the %1 '%2': %3")
                        .arg(what, path, QString::fromLocal8Bit(::dlerror())));
}

void* LoadedModule::symbol(const char* name) const
{
    void* address = ::dlsym(m_handle, name);
    if (address == nullptr)
        throw Error(
            QStringLiteral("The %1 '%2' has no entry %3").arg(m_what, m_file.path(), QLatin1String(name)));
    return address;
}

} // namespace quelvane
