#include "data/DataLink.h"

#include "data/OdbcDriverFiles.h"
#include "data/PostgresLink.h"
#include "platform/Error.h"
#include "platform/ReadOnlyFile.h"
#include "platform/TextCodec.h"

#include <algorithm>

namespace quelvane {

namespace {

// Data-link files hold one line of properties; Windows writes them in well under a kilobyte.
constexpr qint64 MaxDataLinkBytes = qint64{1024} * 1024;

bool isBlank(QChar c)
{
    return c == QLatin1Char(' ') || c == QLatin1Char('\t');
}

bool isSecretKey(const QString& key)
{
    return key.compare(QLatin1String("PWD"), Qt::CaseInsensitive) == 0 ||
           key.contains(QLatin1String("password"), Qt::CaseInsensitive);
}

void addSecret(QStringList& secrets, const QString& value)
{
    if (value.isEmpty())
        return;
    if (!secrets.contains(value))
        secrets.append(value);
    // A driver that echoes its connection string shows the braced form.
    const QString quoted = odbcQuoteValue(value);
    if (quoted != value && !secrets.contains(quoted))
        secrets.append(quoted);
}

// How a value of a key=value;... string may be quoted.
enum class ValueQuoting
{
    // OLE DB init strings: '...' or "...", the quote doubled inside; text after the closing quote
    // is kept.
    InitString,
    // ODBC connection strings: {...} with "}}" standing for "}"; text after the closing brace is
    // dropped.
    OdbcBraces,
};

// The key=value pairs in order; a segment without "=" names a key with no value.
InitProperties splitPairs(const QString& text, ValueQuoting quoting)
{
    InitProperties properties;
    const qsizetype n = text.size();
    qsizetype i = 0;
    while (i < n) {
        const qsizetype keyStart = i;
        while (i < n && text[i] != QLatin1Char('=') && text[i] != QLatin1Char(';'))
            ++i;
        const QString key = text.mid(keyStart, i - keyStart).trimmed();
        if (i >= n || text[i] == QLatin1Char(';')) {
            if (!key.isEmpty())
                properties.emplace_back(key, QString());
            ++i;
            continue;
        }
        ++i;
        while (i < n && isBlank(text[i]))
            ++i;
        QString value;
        const bool quoted = i < n && (quoting == ValueQuoting::OdbcBraces
                                          ? text[i] == QLatin1Char('{')
                                          : text[i] == QLatin1Char('"') || text[i] == QLatin1Char('\''));
        if (quoted) {
            const QChar close = quoting == ValueQuoting::OdbcBraces ? QChar(u'}') : text[i];
            ++i;
            while (i < n) {
                if (text[i] == close) {
                    if (i + 1 < n && text[i + 1] == close) {
                        value.append(close);
                        i += 2;
                        continue;
                    }
                    ++i;
                    break;
                }
                value.append(text[i++]);
            }
            const qsizetype restStart = i;
            while (i < n && text[i] != QLatin1Char(';'))
                ++i;
            // Anything but blanks between a closing quote and the next ";" is kept, not lost.
            if (quoting == ValueQuoting::InitString)
                value.append(text.mid(restStart, i - restStart).trimmed());
        } else {
            const qsizetype valueStart = i;
            while (i < n && text[i] != QLatin1Char(';'))
                ++i;
            value = text.mid(valueStart, i - valueStart).trimmed();
        }
        ++i;
        if (!key.isEmpty())
            properties.emplace_back(key, value);
    }
    return properties;
}

// libpq's keywords that carry a password, which psqlODBC passes on from its pqopt key.
const char* const LibpqSecretKeys[] = {"password", "sslpassword"};

bool isPqoptKey(const QString& key)
{
    return key.compare(QLatin1String("pqopt"), Qt::CaseInsensitive) == 0;
}

// libpq's "keyword = value ..." options: a value is quoted with '...' or runs to the next blank;
// a backslash keeps the character after it.
InitProperties parseLibpqOptions(const QString& text)
{
    InitProperties options;
    const qsizetype n = text.size();
    qsizetype i = 0;
    const auto skipBlanks = [&] {
        while (i < n && text[i].isSpace())
            ++i;
    };
    while (true) {
        skipBlanks();
        if (i >= n)
            break;
        const qsizetype keyStart = i;
        while (i < n && text[i] != QLatin1Char('=') && !text[i].isSpace())
            ++i;
        const QString key = text.mid(keyStart, i - keyStart);
        skipBlanks();
        if (i >= n || text[i] != QLatin1Char('='))
            break; // libpq refuses the rest
        ++i;
        skipBlanks();
        QString value;
        const bool quoted = i < n && text[i] == QLatin1Char('\'');
        if (quoted)
            ++i;
        while (i < n && (quoted ? text[i] != QLatin1Char('\'') : !text[i].isSpace())) {
            if (text[i] == QLatin1Char('\\') && i + 1 < n)
                ++i;
            value.append(text[i++]);
        }
        if (quoted)
            ++i;
        options.emplace_back(key, value);
    }
    return options;
}

bool isLibpqSecretKey(const QString& key)
{
    for (const char* secret : LibpqSecretKeys) {
        if (key.compare(QLatin1String(secret), Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

// The passwords of an ODBC connection string: under PWD or a key naming a password, and those
// given to libpq inside psqlODBC's pqopt.
QStringList odbcPasswords(const QString& text)
{
    QStringList passwords;
    for (const auto& [key, value] : splitPairs(text, ValueQuoting::OdbcBraces)) {
        if (isSecretKey(key))
            passwords.append(value);
        else if (isPqoptKey(key)) {
            for (const auto& [option, optionValue] : parseLibpqOptions(value)) {
                if (isLibpqSecretKey(option))
                    passwords.append(optionValue);
            }
        }
    }
    return passwords;
}

// Whether a password goes to the driver under another key than PWD, which the trace does not mask.
bool passesPasswordOutsidePwd(const QString& text)
{
    for (const auto& [key, value] : splitPairs(text, ValueQuoting::OdbcBraces)) {
        if (isSecretKey(key) && key != QLatin1String("PWD"))
            return true;
        if (isPqoptKey(key)) {
            for (const auto& option : parseLibpqOptions(value)) {
                if (isLibpqSecretKey(option.first))
                    return true;
            }
        }
    }
    return false;
}

bool providerIs(const QString& provider, const char* name)
{
    const QLatin1String base(name);
    return provider.compare(base, Qt::CaseInsensitive) == 0 ||
           (provider.startsWith(base, Qt::CaseInsensitive) && provider.size() > base.size() &&
            provider[base.size()] == QLatin1Char('.'));
}

QString trimmedOdbcString(QString text)
{
    text = text.trimmed();
    while (text.endsWith(QLatin1Char(';')))
        text = text.chopped(1).trimmed();
    return text;
}

void appendOdbc(QStringList& parts, const char* key, const QString& value)
{
    if (!value.isEmpty())
        parts.append(QLatin1String(key) + QLatin1Char('=') + odbcQuoteValue(value));
}

// Keys of an ODBC connection string that make a driver or the driver manager write a log, which
// holds the password and whatever the statements return: psqlODBC's CommLog and Debug with their
// abbreviations (CX packs both among its flags), unixODBC's Trace and TraceFile.
const char* const LoggingKeys[] = {"CommLog", "B3", "Debug", "B2", "CX", "Trace", "TraceFile"};

// A value that plainly leaves the log off: psqlODBC reads its switches as numbers, unixODBC its
// trace as Yes/No. The flags and a file name are no switch.
bool turnsLogOff(const QString& key, const QString& value)
{
    const QString text = value.trimmed();
    if (key.compare(QLatin1String("Trace"), Qt::CaseInsensitive) == 0)
        return text.compare(QLatin1String("No"), Qt::CaseInsensitive) == 0 ||
               text.compare(QLatin1String("Off"), Qt::CaseInsensitive) == 0 || text == QLatin1String("0");
    if (key.compare(QLatin1String("CX"), Qt::CaseInsensitive) == 0 ||
        key.compare(QLatin1String("TraceFile"), Qt::CaseInsensitive) == 0)
        return false;
    return !text.isEmpty() && std::all_of(text.cbegin(), text.cend(), [](QChar c) { return c == u'0'; });
}

// Refuses keys that turn on a log.
void checkExtendedProperties(const QString& odbcString)
{
    for (const auto& [key, value] : splitPairs(odbcString, ValueQuoting::OdbcBraces)) {
        for (const char* logging : LoggingKeys) {
            if (key.compare(QLatin1String(logging), Qt::CaseInsensitive) == 0 && !turnsLogOff(key, value))
                throw Error(
                    QStringLiteral("The data link's Extended Properties may not set %1: it turns on a "
                                   "driver log, which would hold the password")
                        .arg(key));
        }
    }
}

const char* const SqlServerDrivers[] = {"ODBC Driver 18 for SQL Server", "ODBC Driver 17 for SQL Server",
                                        "FreeTDS"};

QString firstInstalledSqlServerDriver(const DriverLister& installedOdbcDrivers)
{
    const QStringList installed = installedOdbcDrivers ? installedOdbcDrivers() : QStringList();
    for (const char* wanted : SqlServerDrivers) {
        for (const QString& name : installed) {
            if (name.compare(QLatin1String(wanted), Qt::CaseInsensitive) == 0)
                return name;
        }
    }
    return {};
}

} // namespace

InitProperties parseInitString(const QString& text)
{
    return splitPairs(text, ValueQuoting::InitString);
}

InitProperties parseOdbcConnectionString(const QString& text)
{
    return splitPairs(text, ValueQuoting::OdbcBraces);
}

QString initProperty(const InitProperties& properties, const QString& key)
{
    for (const auto& [name, value] : properties) {
        if (name.compare(key, Qt::CaseInsensitive) == 0)
            return value.isNull() ? QLatin1String("") : value;
    }
    return {};
}

QString readDataLinkFile(const QString& path)
{
    const ReadOnlyFile file(path);
    if (!file.isOpen())
        throw Error(QStringLiteral("Cannot open the data link file '%1': %2").arg(path, file.openError()));
    if (file.isFolder())
        throw Error(QStringLiteral("Cannot open the data link file '%1': it is a folder").arg(path));
    // A device could be read for ever; a pipe is opened without waiting for a writer and left alone.
    if (!file.isRegular())
        throw Error(
            QStringLiteral("Cannot open the data link file '%1': it is not a regular file").arg(path));
    // It names the driver library to load, so it must be nobody else's.
    file.requireTrusted(QStringLiteral("data link file"));
    const QByteArray bytes = file.read(MaxDataLinkBytes, QStringLiteral("data link file"));
    if (bytes.size() > MaxDataLinkBytes)
        throw Error(QStringLiteral("The data link file '%1' is too large to be one").arg(path));

    const QString text = decodeMarkedText(bytes);
    qsizetype start = 0;
    while (start <= text.size()) {
        qsizetype end = start;
        while (end < text.size() && text[end] != QLatin1Char('\r') && text[end] != QLatin1Char('\n'))
            ++end;
        QString line = text.mid(start, end - start).trimmed();
        if (!line.isEmpty() && !line.startsWith(QLatin1Char(';')) &&
            line.compare(QLatin1String("[oledb]"), Qt::CaseInsensitive) != 0)
            return line;
        start = end + 1;
    }
    throw Error(QStringLiteral("The data link file '%1' holds no connection properties").arg(path));
}

namespace {

struct ProviderProperties
{
    const InitProperties& all;
    QString dataSource;
    QString userId;
    QString password;
    QString catalog;
};

void planSqlite(const ProviderProperties& given, const DriverLister&, ConnectionPlan& plan)
{
    if (given.dataSource.isEmpty())
        throw Error(QStringLiteral("The connection names no database file (Data Source)"));
    plan.engine = EngineKind::Sqlite;
    plan.sqlitePath = given.dataSource;
}

void planLibpq(const ProviderProperties& given, const DriverLister&, ConnectionPlan& plan)
{
    planPostgres(given.all, plan);
}

// The ODBC connection string of the ODBC providers, its driver checked before it is ever loaded.
void planOdbc(const QStringList& parts, ConnectionPlan& plan)
{
    plan.engine = EngineKind::Odbc;
    CheckedDriver driver = checkOdbcDriver(parts.join(QLatin1Char(';')));
    plan.odbcConnectionString = std::move(driver.odbcConnectionString);
    plan.driverLibrary = std::move(driver.library);
}

void planMsdasql(const ProviderProperties& given, const DriverLister&, ConnectionPlan& plan)
{
    QStringList parts;
    const QString extended =
        trimmedOdbcString(initProperty(given.all, QStringLiteral("Extended Properties")));
    checkExtendedProperties(extended);
    if (!extended.isEmpty())
        parts.append(extended);
    appendOdbc(parts, "DSN", given.dataSource);
    appendOdbc(parts, "UID", given.userId);
    appendOdbc(parts, "PWD", given.password);
    appendOdbc(parts, "DATABASE", given.catalog);
    planOdbc(parts, plan);
}

void planSqlServer(const ProviderProperties& given, const DriverLister& installedOdbcDrivers,
                   ConnectionPlan& plan)
{
    const QString driver = firstInstalledSqlServerDriver(installedOdbcDrivers);
    if (driver.isEmpty())
        throw Error(QStringLiteral("No SQL Server ODBC driver is installed (ODBC Driver 18 or 17 for SQL "
                                   "Server, or FreeTDS)"));
    QStringList parts;
    parts.append(
        QStringLiteral("DRIVER={%1}").arg(QString(driver).replace(QLatin1Char('}'), QLatin1String("}}"))));
    appendOdbc(parts, "SERVER", given.dataSource);
    appendOdbc(parts, "DATABASE", given.catalog);
    const bool integrated = initProperty(given.all, QStringLiteral("Integrated Security"))
                                .compare(QLatin1String("SSPI"), Qt::CaseInsensitive) == 0;
    if (integrated) {
        parts.append(QStringLiteral("Trusted_Connection=yes"));
    } else {
        appendOdbc(parts, "UID", given.userId);
        appendOdbc(parts, "PWD", given.password);
    }
    planOdbc(parts, plan);
}

bool isSqliteProvider(const QString& provider)
{
    return provider.startsWith(QLatin1String("sqlite"), Qt::CaseInsensitive);
}
bool isPostgresProvider(const QString& provider)
{
    return providerIs(provider, "PostgreSQL");
}
bool isMsdasqlProvider(const QString& provider)
{
    return providerIs(provider, "MSDASQL");
}
bool isSqlServerProvider(const QString& provider)
{
    return providerIs(provider, "SQLOLEDB") ||
           provider.startsWith(QLatin1String("SQLNCLI"), Qt::CaseInsensitive) ||
           provider.startsWith(QLatin1String("MSOLEDBSQL"), Qt::CaseInsensitive);
}

// The providers a data link may name: a new one is a row and its function.
struct Provider
{
    bool (*names)(const QString& provider);
    void (*plan)(const ProviderProperties& given, const DriverLister& installedOdbcDrivers,
                 ConnectionPlan& plan);
};
constexpr Provider Providers[] = {
    {isSqliteProvider, planSqlite},
    {isPostgresProvider, planLibpq},
    {isMsdasqlProvider, planMsdasql},
    {isSqlServerProvider, planSqlServer},
};

} // namespace

ConnectionPlan planConnection(const QString& connectionString, const DriverLister& installedOdbcDrivers)
{
    const InitProperties outer = parseInitString(connectionString);
    const QString dataLinkFile = initProperty(outer, QStringLiteral("File Name"));
    QString initString = connectionString;
    if (!dataLinkFile.isNull()) {
        if (dataLinkFile.isEmpty())
            throw Error(QStringLiteral("The connection names no data link file"));
        initString = readDataLinkFile(dataLinkFile);
    }
    const InitProperties properties = parseInitString(initString);

    ConnectionPlan plan;
    for (const InitProperties* set : {&outer, &properties}) {
        for (const auto& [key, value] : *set) {
            if (isSecretKey(key))
                addSecret(plan.secrets, value);
            else if (key.compare(QLatin1String("Extended Properties"), Qt::CaseInsensitive) == 0) {
                for (const QString& password : odbcPasswords(value))
                    addSecret(plan.secrets, password);
            }
        }
    }

    bool isNumber = false;
    const int connectTimeout =
        initProperty(properties, QStringLiteral("Connect Timeout")).trimmed().toInt(&isNumber);
    if (isNumber && connectTimeout > 0)
        plan.loginTimeout = std::chrono::seconds(connectTimeout);

    const QString provider = initProperty(properties, QStringLiteral("Provider"));
    const ProviderProperties given{properties, initProperty(properties, QStringLiteral("Data Source")),
                                   initProperty(properties, QStringLiteral("User ID")),
                                   initProperty(properties, QStringLiteral("Password")),
                                   initProperty(properties, QStringLiteral("Initial Catalog"))};
    for (const Provider& known : Providers) {
        if (known.names(provider)) {
            known.plan(given, installedOdbcDrivers, plan);
            return plan;
        }
    }
    throw Error(QStringLiteral("Provider cannot be found. It may not be properly installed."));
}

QString odbcQuoteValue(const QString& value)
{
    const bool needsBraces =
        !value.isEmpty() &&
        (value.contains(QLatin1Char(';')) || value.contains(QLatin1Char('{')) ||
         value.contains(QLatin1Char('}')) || value.contains(QLatin1Char('=')) || isBlank(value.front()) ||
         isBlank(value.back()) || value.front().isSpace() || value.back().isSpace());
    if (!needsBraces)
        return value;
    return QLatin1Char('{') + QString(value).replace(QLatin1Char('}'), QLatin1String("}}")) +
           QLatin1Char('}');
}

bool traceHidesSecrets(const QString& odbcConnectionString, const QStringList& secrets)
{
    if (passesPasswordOutsidePwd(odbcConnectionString))
        return false;
    QString traced = odbcConnectionString;
    const QLatin1String key("PWD=");
    for (qsizetype at = traced.indexOf(key); at >= 0; at = traced.indexOf(key, at)) {
        at += key.size();
        while (at < traced.size() && traced[at] != QLatin1Char(';') && traced[at] != QLatin1Char(']'))
            traced[at++] = QLatin1Char('*');
    }
    for (const QString& secret : secrets) {
        // Part of such a secret is left in the trace even where the whole is not.
        if (secret.contains(QLatin1Char(';')) || secret.contains(QLatin1Char(']')) || traced.contains(secret))
            return false;
    }
    return true;
}

QString scrubSecrets(QString message, const QStringList& secrets)
{
    // Longest first, so a secret that holds a shorter one is replaced whole.
    QStringList ordered = secrets;
    std::sort(ordered.begin(), ordered.end(),
              [](const QString& a, const QString& b) { return a.size() > b.size(); });
    for (const QString& secret : ordered) {
        if (!secret.isEmpty())
            message.replace(secret, QStringLiteral("***"));
    }
    return message;
}

} // namespace quelvane
