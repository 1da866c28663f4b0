#include "platform/ProfileReader.h"

#include "platform/Error.h"
#include "platform/ReadOnlyFile.h"
#include "platform/TextCodec.h"

#include <algorithm>

namespace quelvane {

namespace {

// Settings files are a few lines; anything far larger is not one, and reading it all would only
// cost memory.
constexpr qint64 MaxFileBytes = qint64{16} * 1024 * 1024;

bool isBlank(QChar c)
{
    return c == u' ' || c == u'\t';
}

QStringView trimBlanks(QStringView text)
{
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && isBlank(text[begin]))
        ++begin;
    while (end > begin && isBlank(text[end - 1]))
        --end;
    return text.mid(begin, end - begin);
}

// The limit counts UTF-16 units; a pair across it is left out whole rather than cut in half.
QString limited(QStringView value)
{
    qsizetype length = std::min<qsizetype>(value.size(), ProfileReader::MaxValueLength);
    if (length < value.size() && length > 0 && value[length - 1].isHighSurrogate() &&
        value[length].isLowSurrogate())
        --length;
    return value.left(length).toString();
}

QStringView dropMatchingQuotes(QStringView value)
{
    if (value.size() >= 2 && (value.front() == u'"' || value.front() == u'\'') &&
        value.back() == value.front())
        return value.mid(1, value.size() - 2);
    return value;
}

} // namespace

ProfileReader::ProfileReader(const QString& path)
{
    // A pipe or device in the file's place would block or never end: only plain files are read.
    const ReadOnlyFile file(path);
    if (!file.isRegular())
        return;
    file.requireTrusted(QStringLiteral("settings file"));
    QByteArray bytes;
    try {
        bytes = file.read(MaxFileBytes, QStringLiteral("settings file"));
    } catch (const Error&) {
        return; // unreadable reads as empty
    }
    bytes.truncate(MaxFileBytes);
    const QString text = decodeMarkedText(bytes);

    for (QStringView line : QStringView(text).tokenize(u'\n')) {
        line = trimBlanks(line.endsWith(u'\r') ? line.chopped(1) : line);
        if (line.isEmpty() || line.front() == u';')
            continue;
        if (line.front() == u'[') {
            const qsizetype close = line.indexOf(u']');
            m_sections.push_back(
                trimBlanks(line.mid(1, close < 0 ? -1 : close - 1)).toString().toCaseFolded());
            continue;
        }
        const qsizetype eq = line.indexOf(u'=');
        if (m_sections.empty() || eq <= 0)
            continue;
        m_entries.push_back({int(m_sections.size()) - 1, trimBlanks(line.left(eq)).toString().toCaseFolded(),
                             dropMatchingQuotes(trimBlanks(line.mid(eq + 1))).toString()});
    }
}

QString ProfileReader::readString(const QString& section, const QString& key,
                                  const QString& defaultValue) const
{
    const QString wantedSection = section.toCaseFolded();
    const QString wantedKey = key.toCaseFolded();
    // Only the first section of a name is searched, as the Windows reader does.
    const auto section_it = std::find(m_sections.begin(), m_sections.end(), wantedSection);
    if (section_it != m_sections.end()) {
        const int index = int(section_it - m_sections.begin());
        for (const Entry& e : m_entries) {
            if (e.section == index && e.key == wantedKey)
                return limited(e.value);
        }
    }
    QStringView fallback(defaultValue);
    while (!fallback.isEmpty() && isBlank(fallback.back()))
        fallback.chop(1);
    return limited(fallback);
}

} // namespace quelvane
