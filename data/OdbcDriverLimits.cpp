#include "data/OdbcDriverLimits.h"

#include "data/DataLink.h"

#include <algorithm>
#include <odbcinst.h>
#include <QByteArray>
#include <QFile>
#include <QRegularExpression>
#include <QStringList>

namespace quelvane {

namespace {

constexpr int KeepaliveIdleSeconds = 10;
constexpr int KeepaliveIntervalSeconds = 5;
constexpr int KeepaliveCount = 3;

// The last value of any of the keys (a driver takes the last one it reads); null when none is set.
QString lastValue(const InitProperties& pairs, std::initializer_list<const char*> keys)
{
    QString found;
    for (const auto& [key, value] : pairs) {
        for (const char* wanted : keys) {
            if (key.compare(QLatin1String(wanted), Qt::CaseInsensitive) == 0)
                found = value.isNull() ? QLatin1String("") : value;
        }
    }
    return found;
}

QString profileString(const QString& section, const QString& key, const char* file)
{
    char value[1024] = {};
    const int length = SQLGetPrivateProfileString(section.toUtf8().constData(), key.toUtf8().constData(), "",
                                                  value, sizeof value, file);
    return length > 0 ? QString::fromUtf8(value, length).trimmed() : QString();
}

QString odbcIniSetting(const QString& dsn, const QString& key)
{
    return dsn.isEmpty() ? QString() : profileString(dsn, key, "odbc.ini");
}

OdbcDriverKind kindOfLibrary(const QString& path)
{
    const QString file = path.section(QRegularExpression(QStringLiteral("[/\\\\]")), -1).toLower();
    if (file.startsWith(QLatin1String("psqlodbc")))
        return OdbcDriverKind::PostgreSql;
    if (file.startsWith(QLatin1String("libmaodbc")) || file.startsWith(QLatin1String("maodbc")))
        return OdbcDriverKind::MariaDb;
    return OdbcDriverKind::Other;
}

// A driver as a connection string or a DSN names it: a library's path, or a name registered in
// odbcinst.ini.
OdbcDriverKind kindOfDriver(const QString& driver)
{
    // A checked library is handed to the driver manager as its open descriptor: the kind is the
    // file's that the descriptor stands for.
    if (driver.startsWith(QLatin1String("/proc/self/fd/"))) {
        const QString target = QFile::symLinkTarget(driver);
        return kindOfLibrary(target.isEmpty() ? driver : target);
    }
    if (driver.contains(QLatin1Char('/')) || driver.contains(QLatin1Char('\\')))
        return kindOfLibrary(driver);
    return driver.isEmpty() ? OdbcDriverKind::Other
                            : kindOfLibrary(profileString(driver, QStringLiteral("Driver"), "odbcinst.ini"));
}

// Whether a libpq connection-option text ("key=value key=value") sets the key.
bool conninfoSets(const QString& conninfo, const char* key)
{
    return conninfo.contains(QRegularExpression(QStringLiteral("(^|\\s)%1\\s*=").arg(QLatin1String(key)),
                                                QRegularExpression::CaseInsensitiveOption));
}

// A setting of the connection string, else of its DSN; null when neither sets it.
class Settings
{
public:
    Settings(const QString& connectionString, const DsnSetting& dsnSetting)
        : m_pairs(parseOdbcConnectionString(connectionString)), m_dsnSetting(dsnSetting),
          m_dsn(lastValue(m_pairs, {"DSN"}))
    {
    }

    QString value(std::initializer_list<const char*> keys) const
    {
        QString own = lastValue(m_pairs, keys);
        if (!own.isNull() || m_dsn.isEmpty() || !m_dsnSetting)
            return own;
        for (const char* key : keys) {
            QString set = m_dsnSetting(m_dsn, QLatin1String(key));
            if (!set.isEmpty())
                return set;
        }
        return {};
    }
    bool sets(std::initializer_list<const char*> keys) const { return !value(keys).isNull(); }

private:
    InitProperties m_pairs;
    const DsnSetting& m_dsnSetting;
    QString m_dsn;
};

void appendPostgreSqlLimits(const Settings& settings, QStringList& added)
{
    // pqopt's libpq options may not repeat psqlODBC's own keepalive keys with other values: the
    // driver refuses the connection then.
    QString pqopt = settings.value({"pqopt", "D5"});
    if (!settings.sets({"KeepaliveTime", "D1"}) && !conninfoSets(pqopt, "keepalives_idle"))
        added.append(QStringLiteral("KeepaliveTime=%1").arg(KeepaliveIdleSeconds));
    if (!settings.sets({"KeepaliveInterval", "D2"}) && !conninfoSets(pqopt, "keepalives_interval"))
        added.append(QStringLiteral("KeepaliveInterval=%1").arg(KeepaliveIntervalSeconds));
    QStringList options;
    if (!pqopt.trimmed().isEmpty())
        options.append(pqopt.trimmed());
    if (!conninfoSets(pqopt, "keepalives_count"))
        options.append(QStringLiteral("keepalives_count=%1").arg(KeepaliveCount));
    if (!conninfoSets(pqopt, "tcp_user_timeout"))
        options.append(
            QStringLiteral("tcp_user_timeout=%1").arg(std::chrono::milliseconds(SilentSocketLimit).count()));
    // The last pqopt is the one the driver takes: the data link's own options go on in it.
    const QString merged = options.join(QLatin1Char(' '));
    if (merged != pqopt)
        added.append(QStringLiteral("pqopt=") + odbcQuoteValue(merged));
}

void appendMariaDbLimits(const Settings& settings, std::chrono::seconds loginTimeout, QStringList& added)
{
    const long long silence = std::max(SilentSocketLimit, loginTimeout).count();
    if (!settings.sets({"CONN_TIMEOUT"}))
        added.append(QStringLiteral("CONN_TIMEOUT=%1").arg(loginTimeout.count()));
    if (!settings.sets({"READ_TIMEOUT"}))
        added.append(QStringLiteral("READ_TIMEOUT=%1").arg(silence));
    if (!settings.sets({"WRITE_TIMEOUT"}))
        added.append(QStringLiteral("WRITE_TIMEOUT=%1").arg(silence));
}

} // namespace

OdbcDriverKind odbcDriverKindOf(const QString& odbcConnectionString)
{
    const InitProperties pairs = parseOdbcConnectionString(odbcConnectionString);
    const QString driver = lastValue(pairs, {"DRIVER"});
    if (!driver.isNull())
        return kindOfDriver(driver);
    return kindOfDriver(odbcIniSetting(lastValue(pairs, {"DSN"}), QStringLiteral("Driver")));
}

QString withDriverLimits(const QString& odbcConnectionString, OdbcDriverKind kind,
                         std::chrono::seconds loginTimeout, const DsnSetting& dsnSetting)
{
    const Settings settings(odbcConnectionString, dsnSetting);
    QStringList added;
    switch (kind) {
    case OdbcDriverKind::PostgreSql:
        appendPostgreSqlLimits(settings, added);
        break;
    case OdbcDriverKind::MariaDb:
        appendMariaDbLimits(settings, loginTimeout, added);
        break;
    case OdbcDriverKind::Other:
        break;
    }
    if (added.isEmpty())
        return odbcConnectionString;
    QString result = odbcConnectionString;
    if (!result.isEmpty() && !result.endsWith(QLatin1Char(';')))
        result += QLatin1Char(';');
    return result + added.join(QLatin1Char(';'));
}

QString withDriverLimits(const QString& odbcConnectionString, std::chrono::seconds loginTimeout)
{
    return withDriverLimits(odbcConnectionString, odbcDriverKindOf(odbcConnectionString), loginTimeout,
                            &odbcIniSetting);
}

} // namespace quelvane
