#pragma once

#include <QString>
#include <vector>

namespace quelvane {

// Reads an INI file by the rules of the Windows private-profile reader: section and key names are
// case-insensitive, blanks around keys and values are dropped, one pair of matching quotes around a
// value is dropped, ';' lines are comments, the first section and first key of a name win, and at
// most MaxValueLength characters of a value are returned. A missing or unreadable file reads as empty;
// one that others than its owner and root could change throws Error. A file with a UTF-16 byte-order
// mark is read as UTF-16, others as UTF-8 or Windows-1251.
class ProfileReader
{
public:
    static constexpr int MaxValueLength = 2047;

    explicit ProfileReader(const QString& path);

    // The value, or defaultValue (its trailing blanks dropped) when the section or key is missing.
    QString readString(const QString& section, const QString& key, const QString& defaultValue) const;

private:
    struct Entry
    {
        int section; // index into m_sections
        QString key; // case-folded
        QString value;
    };
    std::vector<QString> m_sections; // case-folded, in file order, repeats kept
    std::vector<Entry> m_entries;
};

} // namespace quelvane
