#pragma once

#include "platform/ReadOnlyFile.h"

#include <QByteArray>
#include <QString>

namespace quelvane {

// A shared module of our own loaded into the program: held to the trusted-file rule, its ELF
// headers read from the opened file to show it whole (a file cut short would end the program by a
// bus error when mapped) and carrying the build id expected, then loaded through the descriptor
// that was checked. It stays loaded for the rest of the run, and so does that descriptor: the
// dynamic loader knows the module by the /proc/self/fd/N it was given, which must never come to
// name another library (a driver handed over the same way).
class LoadedModule
{
public:
    // Throws Error naming `what` and why the file is not used.
    LoadedModule(const QString& path, const QByteArray& expectedBuildId, const QString& what);

    // Throws Error when the module has no such symbol.
    void* symbol(const char* name) const;

private:
    ReadOnlyFile m_file;
    QString m_what;
    void* m_handle = nullptr;
};

} // namespace quelvane
