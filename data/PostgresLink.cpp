/*
 * Turns the properties of a PostgreSQL data link into the parameters and host list of a
 * ConnectionPlan. planPostgres drives it: it splits Data Source into host and port pairs, parses
 * Extended Properties into keyword pairs, then appends parameters in a fixed order: the link's own
 * properties, the parsed options, socket defaults that the options leave unset, and the encoding.
 * The parser refuses repeated keywords and those the link sets itself, so these groups cannot give
 * one keyword twice. Malformed input ends in an Error.
 */
#include "data/PostgresLink.h"

#include "platform/Error.h"
#include "platform/ReadOnlyFile.h"

#include <libpq-fe.h>
#include <QSet>

namespace quelvane {

namespace {

// The keywords this libpq takes, from its own table: read for each data link, never kept in a
// static (the window's module links its own copy of this library).
QSet<QString> libpqKeywords()
{
    QSet<QString> names;
    // libpq allocates this array and ends it with an entry whose keyword is null. It returns null
    // when memory runs out; the set is then empty and every keyword counts as unknown.
    PQconninfoOption* options = PQconndefaults();
    for (const PQconninfoOption* option = options; option && option->keyword; ++option)
        names.insert(QString::fromLatin1(option->keyword));
    PQconninfoFree(options);
    return names;
}

// Keywords the data link's own properties give, which Extended Properties may not set again.
struct OwnedKeyword
{
    const char* keyword;
    // Only completes the error message, so it may be a phrase instead of a property name, as for
    // client_encoding.
    const char* property;
};
const OwnedKeyword OwnedKeywords[] = {
    {"host", "Data Source"},
    {"port", "Data Source"},
    {"dbname", "Initial Catalog"},
    {"user", "User ID"},
    {"password", "Password"},
    {"connect_timeout", "Connect Timeout"},
    {"client_encoding", "UTF-8 reading of every text"},
};

// Files libpq reads for its keys and certificates; like a driver library, nobody else may be able
// to change them (libpq checks the private key's own mode itself).
const char* const FileKeywords[] = {"sslrootcert", "sslcert", "sslcrl", "sslcrldir", "passfile"};

// Socket-level limits, so that a server that stops answering gives every call back: an idle
// connection's keepalives, and data left unacknowledged (a cancel's connect included).
const std::pair<const char*, const char*> SocketDefaults[] = {
    {"keepalives", "1"},       {"keepalives_idle", "10"},     {"keepalives_interval", "5"},
    {"keepalives_count", "3"}, {"tcp_user_timeout", "10000"},
};

bool isBlank(QChar c)
{
    return c == QLatin1Char(' ') || c == QLatin1Char('\t') || c == QLatin1Char('\r') ||
           c == QLatin1Char('\n');
}

// Wider than isBlank by the ';', which ends a pair. Blanks may also stand around '=', but a ';'
// may not come before it.
bool isSeparator(QChar c)
{
    return isBlank(c) || c == QLatin1Char(';');
}

[[noreturn]] void failAt(qsizetype at, const char* what)
{
    // The message gives a position, counted from 1, and never the text there, which could be part
    // of a password.
    throw Error(QStringLiteral("The data link's Extended Properties are not libpq keyword=value pairs: %1 at "
                               "character %2")
                    .arg(QLatin1String(what))
                    .arg(at + 1));
}

QString portOf(const QString& text, const QString& item)
{
    bool isNumber = false;
    const int port = text.toInt(&isNumber);
    // toInt accepts a leading '+', so that is refused separately.
    if (!isNumber || port < 1 || port > 65535 || text.startsWith(QLatin1Char('+')))
        throw Error(QStringLiteral("The data link's Data Source names a port that is not one: %1").arg(item));
    // Written back from the number, so "05432" becomes "5432".
    return QString::number(port);
}

} // namespace

std::vector<std::pair<QString, QString>> parsePostgresHosts(const QString& dataSource)
{
    std::vector<std::pair<QString, QString>> hosts;
    // A blank Data Source gives an empty list and no error, while an empty item between commas, as
    // in "a,,b", throws.
    if (dataSource.trimmed().isEmpty())
        return hosts;
    for (const QString& raw : dataSource.split(QLatin1Char(','))) {
        const QString item = raw.trimmed();
        if (item.isEmpty())
            throw Error(QStringLiteral("The data link's Data Source has an empty host in its list"));
        // For "[::1]:5433" the bracket closes at index 4, the port is read from index 6 and the
        // host is "::1". "[::1]" alone gets an empty port, meaning none was named; "[::1]:"
        // throws.
        if (item.startsWith(QLatin1Char('['))) {
            const qsizetype close = item.indexOf(QLatin1Char(']'));
            if (close < 0 || (close + 1 < item.size() && item[close + 1] != QLatin1Char(':')))
                throw Error(QStringLiteral("The data link's Data Source has an address it cannot read: %1")
                                .arg(item));
            const QString port = close + 1 < item.size() ? portOf(item.mid(close + 2), item) : QString();
            hosts.emplace_back(item.mid(1, close - 1), port);
            continue;
        }
        // Exactly one colon separates a port: "db:5433" is split, "fe80::1" is kept whole as a
        // host.
        const qsizetype colon = item.lastIndexOf(QLatin1Char(':'));
        // A bare IPv6 address has colons of its own; a socket folder starts with '/'.
        if (colon < 0 || item.indexOf(QLatin1Char(':')) != colon || item.startsWith(QLatin1Char('/'))) {
            hosts.emplace_back(item, QString());
            continue;
        }
        hosts.emplace_back(item.left(colon).trimmed(), portOf(item.mid(colon + 1).trimmed(), item));
    }
    return hosts;
}

InitProperties parsePostgresOptions(const QString& text)
{
    InitProperties pairs;
    const QSet<QString> known = text.trimmed().isEmpty() ? QSet<QString>() : libpqKeywords();
    const qsizetype n = text.size();
    qsizetype i = 0;
    for (;;) {
        while (i < n && isSeparator(text[i]))
            ++i;
        if (i >= n)
            break;
        const qsizetype keyStart = i;
        while (i < n && !isSeparator(text[i]) && text[i] != QLatin1Char('='))
            ++i;
        const QString key = text.mid(keyStart, i - keyStart);
        while (i < n && isBlank(text[i]))
            ++i;
        if (i >= n || text[i] != QLatin1Char('='))
            failAt(keyStart, "a keyword without \"=\"");
        ++i;
        // Blanks after '=' are skipped before the value starts, so "a= b=1" gives a the value
        // "b=1", whereas "a=;b=1" gives a an empty one.
        while (i < n && isBlank(text[i]))
            ++i;
        QString value;
        if (i < n && text[i] == QLatin1Char('\'')) {
            const qsizetype quoteStart = i++;
            bool closed = false;
            while (i < n) {
                // A backslash makes the next character literal, so \' does not close the quote. A
                // backslash that ends the text is kept as itself and then fails as an unclosed
                // quote.
                if (text[i] == QLatin1Char('\\') && i + 1 < n) {
                    value.append(text[i + 1]);
                    i += 2;
                } else if (text[i] == QLatin1Char('\'')) {
                    ++i;
                    closed = true;
                    break;
                } else {
                    value.append(text[i++]);
                }
            }
            if (!closed)
                failAt(quoteStart, "a quote that is not closed");
            if (i < n && !isSeparator(text[i]))
                failAt(i, "text after a closing quote");
        } else {
            while (i < n && !isSeparator(text[i])) {
                if (text[i] == QLatin1Char('\\') && i + 1 < n)
                    ++i;
                value.append(text[i++]);
            }
        }
        // The comparison is case-sensitive. An empty keyword, from text such as "=x", also ends
        // here.
        if (!known.contains(key))
            throw Error(
                QStringLiteral("The data link's Extended Properties name a keyword libpq does not know: %1")
                    .arg(key));
        for (const OwnedKeyword& owned : OwnedKeywords) {
            if (key == QLatin1String(owned.keyword))
                throw Error(
                    QStringLiteral("The data link's Extended Properties may not set %1: it comes from the "
                                   "data link's %2")
                        .arg(key, QLatin1String(owned.property)));
        }
        for (const auto& [given, unused] : pairs) {
            if (given == key)
                throw Error(QStringLiteral("The data link's Extended Properties set %1 twice").arg(key));
        }
        pairs.emplace_back(key, value);
    }
    return pairs;
}

void planPostgres(const InitProperties& properties, ConnectionPlan& plan)
{
    plan.engine = EngineKind::Postgres;
    plan.postgresHosts = parsePostgresHosts(initProperty(properties, QStringLiteral("Data Source")));
    const InitProperties options =
        parsePostgresOptions(initProperty(properties, QStringLiteral("Extended Properties")));

    // Parameters are appended to those the plan already holds, while the host list above is
    // replaced.
    InitProperties& parameters = plan.postgresParameters;
    const std::pair<const char*, const char*> own[] = {
        {"dbname", "Initial Catalog"}, {"user", "User ID"}, {"password", "Password"}};
    for (const auto& [keyword, property] : own) {
        // An empty property adds no parameter at all, instead of one with an empty value.
        const QString value = initProperty(properties, QLatin1String(property));
        if (!value.isEmpty())
            parameters.emplace_back(QLatin1String(keyword), value);
    }
    for (const auto& [key, value] : options) {
        // Matches by substring, so sslpassword is covered; password itself was already refused by
        // the parser. Registering the value lets it be removed from messages.
        if (key.contains(QLatin1String("password")) && !value.isEmpty() && !plan.secrets.contains(value))
            plan.secrets.append(value);
        for (const char* fileKey : FileKeywords) {
            if (key == QLatin1String(fileKey) && value.startsWith(QLatin1Char('/'))) {
                const ReadOnlyFile file(value);
                if (file.isOpen())
                    file.requireTrusted(key);
            }
        }
        parameters.emplace_back(key, value);
    }
    for (const auto& socketDefault : SocketDefaults) {
        const QLatin1String keyword(socketDefault.first);
        // An option from the data link wins over its default: with keepalives_idle=30 given, the
        // 10 is left out and the other defaults are still added.
        const bool given = std::any_of(options.cbegin(), options.cend(),
                                       [&](const auto& option) { return option.first == keyword; });
        if (!given)
            parameters.emplace_back(keyword, QLatin1String(socketDefault.second));
    }
    // Every text is read as UTF-8.
    parameters.emplace_back(QStringLiteral("client_encoding"), QStringLiteral("UTF8"));
}

} // namespace quelvane
