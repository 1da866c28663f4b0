#include "data/StatementFile.h"

#include "platform/Error.h"
#include "platform/ReadOnlyFile.h"
#include "platform/SystemCalls.h"
#include "platform/TextCodec.h"

namespace quelvane {

namespace {

// The settings reader's cap: no statement comes near it, and a larger file would cost its size in
// memory at every cycle.
constexpr qint64 MaxStatementBytes = qint64{16} * 1024 * 1024;

} // namespace

QString statementFromBytes(const QByteArray& bytes)
{
    const qsizetype nul = bytes.indexOf('\0');
    const QString text = decodeAnsiText(nul < 0 ? bytes : bytes.left(nul));
    QString statement;
    statement.reserve(text.size() + text.size() / 16 + 2);
    qsizetype start = 0;
    const qsizetype size = text.size();
    while (start < size) {
        qsizetype end = start;
        while (end < size && text[end] != QLatin1Char('\r') && text[end] != QLatin1Char('\n'))
            ++end;
        statement.append(QStringView(text).mid(start, end - start));
        statement.append(QLatin1String("\r\n"));
        if (end < size && text[end] == QLatin1Char('\r') && end + 1 < size &&
            text[end + 1] == QLatin1Char('\n'))
            ++end;
        start = end + 1;
    }
    return statement;
}

QString loadStatementFile(const QString& fileName)
{
    if (fileName.isEmpty())
        throw Error(QStringLiteral("No statement file is named"));

    // Non-blocking, so a FIFO in the file's place cannot stall the cycle.
    const ReadOnlyFile file(fileName);
    if (!file.isOpen())
        throw Error(
            QStringLiteral("Cannot open the statement file '%1': %2").arg(fileName, file.openError()));
    if (!file.isRegular())
        throw Error(QStringLiteral("The statement file '%1' is not a regular file").arg(fileName));

    file.requireTrusted(QStringLiteral("statement file"));

    // A shared lock keeps writers that lock out while we read, and fails when one holds the file.
    if (lockForReading(file.descriptor()) == ReadLock::HeldByWriter)
        throw Error(
            QStringLiteral("The statement file '%1' is locked for writing by another process").arg(fileName));

    const QByteArray bytes = file.read(MaxStatementBytes, QStringLiteral("statement file"));
    if (bytes.size() > MaxStatementBytes)
        throw Error(QStringLiteral("The statement file '%1' is too large (more than %2 MB)")
                        .arg(fileName)
                        .arg(MaxStatementBytes / (qint64{1024} * 1024)));
    return statementFromBytes(bytes);
}

} // namespace quelvane
