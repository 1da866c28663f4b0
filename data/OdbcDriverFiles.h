#pragma once

#include <memory>
#include <QString>

namespace quelvane {

class ReadOnlyFile;

// The driver library an ODBC connection string makes unixODBC load, found as it finds it (the
// string's DRIVER, else its DSN through the DSN files; a driver name through odbcinst.ini), with
// every file on the way held to the trusted-file rule: the DSN files and odbcinst.ini that name
// it, and the library itself with its folders. Libraries given by a bare name are the dynamic
// loader's, from the system's folders.
struct CheckedDriver
{
    // The connection string to connect with: a driver named by path there is given as the
    // checked descriptor, so the driver manager loads the very file that was checked.
    QString odbcConnectionString;
    // That descriptor (the first, where several are), open for the rest of the run.
    std::shared_ptr<const ReadOnlyFile> library;
};

// Throws Error naming the file that others could change, and keys that make the driver manager
// read or write a file unchecked (FILEDSN, SAVEFILE).
CheckedDriver checkOdbcDriver(const QString& odbcConnectionString);

} // namespace quelvane
