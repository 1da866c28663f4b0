#pragma once

#include <QByteArray>
#include <QString>

namespace quelvane {

// The statement as the query gets it: the bytes decoded as text, cut at the first NUL, split into
// lines at CR, LF or CR LF and joined again with CR LF after every line, the last one included.
QString statementFromBytes(const QByteArray& bytes);

// Reads the statement file; throws Error when the name is empty, the file cannot be opened, is
// larger than 16 MB (read no further than that), or another process holds a write lock on it.
QString loadStatementFile(const QString& fileName);

} // namespace quelvane
