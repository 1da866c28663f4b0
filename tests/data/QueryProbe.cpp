#include "QueryProbe.h"

#include "platform/Error.h"

namespace quelvane::test {

Opened openAll(AdoQuery& query, const QString& sql)
{
    Opened opened;
    query.setActive(false);
    query.setCommandText(sql);
    try {
        query.setActive(true);
        for (int i = 0; i < query.fieldCount(); ++i)
            opened.names.append(query.fieldName(i));
        for (query.first(); !query.eof(); query.next()) {
            QStringList row;
            for (int i = 0; i < query.fieldCount(); ++i)
                row.append(query.fieldText(i).toString());
            opened.rows.push_back(row);
            opened.positions.push_back(query.recNo());
        }
        if (static_cast<int>(opened.rows.size()) != query.recordCount())
            opened.error = QStringLiteral("record count %1 but %2 rows read")
                               .arg(query.recordCount())
                               .arg(opened.rows.size());
    } catch (const Error& error) {
        opened.error = error.message();
    }
    query.setActive(false);
    return opened;
}

QString openError(AdoQuery& query, const QString& sql)
{
    return openAll(query, sql).error;
}

QString connectionStringFor(const QString& dataLinkPath)
{
    return QStringLiteral("FILE NAME=") + dataLinkPath;
}

} // namespace quelvane::test
