#include "PrintTestSupport.h"

#include "platform/RegionalFormats.h"
#include "print/TPrintForm.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>
#include <QTextEdit>

namespace quelvane::test {

ScopedEnv::ScopedEnv(const char* name, const QByteArray& value) : m_name(name)
{
    if (qEnvironmentVariableIsSet(name))
        m_previous = qgetenv(name);
    qputenv(name, value);
}

ScopedEnv::~ScopedEnv()
{
    if (m_previous)
        qputenv(m_name.constData(), *m_previous);
    else
        qunsetenv(m_name.constData());
}

MainOnDatabase::MainOnDatabase(const QString& caption, const QByteArray& script, const QByteArray& select,
                               const RegionalFormats& formats)
{
    EXPECT_TRUE(m_dir.isValid());
    const MonitorFiles files = writeMonitorFiles(m_dir, script, select);
    m_database = files.database;
    const QString ini = writeFile(m_dir, QStringLiteral("quelvane.ini"),
                                  QStringLiteral("[Params]\nCaption=%1\nUDL=%2\nSqlfile=%3\n")
                                      .arg(caption, files.dataLink, files.statement)
                                      .toUtf8());
    m_form = std::make_unique<TForm1>(formats, ini);
    m_form->show();
}

void MainOnDatabase::changeDatabase(const QByteArray& script)
{
    makeSqliteDatabase(m_database, script);
}

QStringList windowLines(const TPrintForm& window)
{
    return window.RichEdit1->toPlainText().split(QLatin1Char('\n'));
}

bool isTitleAt(const QString& title, const QString& caption, const QDateTime& from, const QDateTime& to,
               const RegionalFormats& formats)
{
    const QString start = caption + QStringLiteral(" на ");
    if (!title.startsWith(start))
        return false;
    const QString when = title.mid(start.size());
    for (QDateTime t = from.addMSecs(-from.time().msec()); t <= to; t = t.addSecs(1))
        if (when == formats.formatDateTime(t))
            return true;
    return false;
}

} // namespace quelvane::test
