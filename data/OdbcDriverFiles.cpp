#include "data/OdbcDriverFiles.h"

#include "data/DataLink.h"
#include "platform/Error.h"
#include "platform/ReadOnlyFile.h"

#include <mutex>
#include <odbcinst.h>
#include <QFile>
#include <QFileInfo>
#include <QStringList>
#include <vector>

// Where unixODBC looks for its files (ODBCSYSINI, ODBCINSTINI, HOME): exported by libodbcinst,
// declared only in its private headers.
extern "C" {
char* odbcinst_system_file_path(char* buffer);
char* odbcinst_system_file_name(char* buffer);
char* odbcinst_user_file_path(char* buffer);
}

namespace quelvane {

namespace {

QString profileString(const QString& section, const char* key, const char* file)
{
    char value[4096] = {};
    const QByteArray name = section.toUtf8();
    if (SQLGetPrivateProfileString(name.constData(), key, "", value, sizeof value, file) <= 0)
        return {};
    return QString::fromUtf8(value).trimmed();
}

QString systemFolder()
{
    char path[4096] = {};
    return QFile::decodeName(odbcinst_system_file_path(path));
}

// The files unixODBC reads, as it finds them: ODBCINI or ~/.odbc.ini for the user's DSNs,
// ODBCSYSINI (or its built-in folder) for the system's DSNs and the drivers (ODBCINSTINI naming
// the last).
QString userDsnFile()
{
    QString named = qEnvironmentVariable("ODBCINI");
    if (!named.isEmpty())
        return named;
    char home[4096] = {};
    return QFile::decodeName(odbcinst_user_file_path(home)) + QStringLiteral("/.odbc.ini");
}

QString systemDsnFile()
{
    return systemFolder() + QStringLiteral("/odbc.ini");
}

QString driversFile()
{
    char name[4096] = {};
    return systemFolder() + QLatin1Char('/') + QFile::decodeName(odbcinst_system_file_name(name));
}

// A file that exists must be nobody else's. One that does not names nothing yet, so long as
// nobody else can make it: its folder is held to the rule, without the sticky bit's leave to others.
void requireTrustedIfPresent(const QString& path, const QString& what)
{
    const ReadOnlyFile file(path);
    if (file.isOpen()) {
        file.requireTrusted(what);
        return;
    }
    const QString folder = QFileInfo(path).absolutePath();
    const ReadOnlyFile parent(folder);
    if (!parent.isOpen())
        return; // no folder, so no file, that others could make there either
    parent.requireTrusted(QStringLiteral("folder of the %1").arg(what));
    // Past the rule, only a sticky folder still lets others make files in it.
    if ((parent.status().st_mode & S_ISVTX) != 0 && (parent.status().st_mode & (S_IWOTH | S_IWGRP)) != 0)
        throw Error(QStringLiteral("The %1 '%2' does not exist, and other users can make it in its folder; "
                                   "it is not used, as others could change it")
                        .arg(what, path));
}

bool isPath(const QString& library)
{
    return library.contains(QLatin1Char('/'));
}

// The library the driver manager loads for a driver, by its name in odbcinst.ini or as the value
// itself. Null when odbcinst.ini names no library for it.
QStringList librariesOfDriver(const QString& driver)
{
    QStringList libraries;
    for (const char* key : {"Driver64", "Driver"}) {
        const QString library = profileString(driver, key, "ODBCINST.INI");
        if (!library.isEmpty())
            libraries.append(library);
    }
    if (!libraries.isEmpty())
        requireTrustedIfPresent(driversFile(), QStringLiteral("ODBC driver list"));
    return libraries;
}

// The descriptors of the driver libraries handed to the driver manager stay open for the rest of
// the run: the dynamic loader knows a loaded library by the name it was given, so a /proc/self/fd/N
// must never come to name another file. One per file, however often it is planned. The program
// and the window's module each hold their own list, which is right: all that counts is that no
// descriptor in either is ever closed.
struct KeptDescriptors
{
    std::mutex lock;
    std::vector<std::shared_ptr<const ReadOnlyFile>> files;
};

KeptDescriptors& keptDriverDescriptors()
{
    static KeptDescriptors kept;
    return kept;
}

std::shared_ptr<const ReadOnlyFile> keptOpen(std::shared_ptr<const ReadOnlyFile> checked)
{
    KeptDescriptors& kept = keptDriverDescriptors();
    const std::lock_guard guard(kept.lock);
    for (const auto& file : kept.files) {
        if (file->status().st_dev == checked->status().st_dev &&
            file->status().st_ino == checked->status().st_ino)
            return file;
    }
    kept.files.push_back(checked);
    return checked;
}

// A library named by path must be there, checked: one missing now could be put there later.
std::shared_ptr<const ReadOnlyFile> requireTrustedLibrary(const QString& library)
{
    if (!isPath(library))
        return nullptr;
    auto file = std::make_shared<const ReadOnlyFile>(library);
    if (!file->isOpen())
        throw Error(QStringLiteral("Cannot open the ODBC driver '%1': %2").arg(library, file->openError()));
    file->requireTrusted(QStringLiteral("ODBC driver"));
    return file;
}

QString firstValue(const InitProperties& pairs, const char* key)
{
    return initProperty(pairs, QLatin1String(key));
}

} // namespace

CheckedDriver checkOdbcDriver(const QString& odbcConnectionString)
{
    CheckedDriver checked{odbcConnectionString, nullptr};
    InitProperties pairs = parseOdbcConnectionString(odbcConnectionString);
    for (const char* unchecked : {"FILEDSN", "SAVEFILE"}) {
        if (!firstValue(pairs, unchecked).isNull())
            throw Error(QStringLiteral("The connection may not use %1: the driver manager would read or "
                                       "write that file unchecked")
                            .arg(QLatin1String(unchecked)));
    }

    // Every DRIVER and DSN counts, whichever one the driver manager takes.
    bool hasDriver = false;
    bool replaced = false;
    for (auto& [key, value] : pairs) {
        if (key.compare(QLatin1String("DRIVER"), Qt::CaseInsensitive) != 0 || value.isNull())
            continue;
        hasDriver = true;
        const QStringList registered = librariesOfDriver(value);
        for (const QString& library : registered)
            requireTrustedLibrary(library);
        if (!registered.isEmpty() || !isPath(value))
            continue;
        // Named by path: loaded through the descriptor that was checked, never by the path again.
        const std::shared_ptr<const ReadOnlyFile> library = keptOpen(requireTrustedLibrary(value));
        value = library->descriptorPath();
        replaced = true;
        if (!checked.library)
            checked.library = library;
    }
    if (replaced) {
        QStringList parts;
        for (const auto& [key, value] : pairs)
            parts.append(value.isNull() ? key : key + QLatin1Char('=') + odbcQuoteValue(value));
        checked.odbcConnectionString = parts.join(QLatin1Char(';'));
    }
    if (hasDriver)
        return checked;

    bool dsnFilesChecked = false;
    for (const auto& [key, dsn] : pairs) {
        if (key.compare(QLatin1String("DSN"), Qt::CaseInsensitive) != 0 || dsn.isEmpty())
            continue;
        if (!dsnFilesChecked) {
            // The user's file comes first and may hide a system DSN of the same name: both count.
            requireTrustedIfPresent(userDsnFile(), QStringLiteral("DSN file"));
            requireTrustedIfPresent(systemDsnFile(), QStringLiteral("DSN file"));
            dsnFilesChecked = true;
        }
        const QString named = profileString(dsn, "Driver", "ODBC.INI");
        if (named.isEmpty())
            continue;
        const QStringList registered = librariesOfDriver(named);
        for (const QString& library : registered.isEmpty() ? QStringList{named} : registered)
            requireTrustedLibrary(library);
    }
    return checked;
}

} // namespace quelvane
