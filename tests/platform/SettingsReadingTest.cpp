/*
 * Checks how settings get from an INI file to usable values. The first half writes small files
 * into temporary folders and reads them back through ProfileReader, covering section and key
 * matching, quoting, encodings, the length limit and files that cannot be read. The second half
 * feeds texts to strToInt64, passes accepted values on to refreshPeriodFrom, and expects an Error
 * quoting the text for the rest. Most checks are table rows run in a loop, with a trace that names
 * the failing row.
 */
#include "platform/Error.h"
#include "platform/IntConv.h"
#include "platform/ProfileReader.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>
#include <QFile>
#include <sys/stat.h>

using namespace quelvane;

namespace {

struct ProfileCase
{
    const char* name;
    // A byte array rather than a C string, since the UTF-16 rows and the garbage row contain NUL
    // bytes.
    QByteArray file;
    const char* section;
    const char* key;
    const char* expected; // with the default "dflt  "
};

// The text with a UTF-16 byte-order mark in front.
QByteArray utf16(const char* text, bool bigEndian)
{
    QByteArray bytes(bigEndian ? "\xFE\xFF" : "\xFF\xFE", 2);
    // Goes by UTF-16 unit, not by character: a character beyond the BMP comes out as two
    // surrogates, each in the chosen byte order. For example, U+041F becomes 1F 04 in little
    // endian and 04 1F in big endian.
    for (const QChar c : QString::fromUtf8(text)) {
        const char16_t unit = c.unicode();
        const char high = static_cast<char>(unit >> 8);
        const char low = static_cast<char>(unit & 0xFF);
        bytes.append(bigEndian ? high : low).append(bigEndian ? low : high);
    }
    return bytes;
}

TEST(ProfileReader, WindowsRules)
{
    // Must stay longer than ProfileReader::MaxValueLength, or the size check below would no longer
    // see a cut.
    const QByteArray longValue(3000, 'v');
    // Each row is read with a default that ends in two blanks, so "dflt" shows both that the
    // default was used and that its trailing blanks were dropped. The explicit length 12 in the
    // last row keeps the NUL byte from ending the contents early.
    const ProfileCase cases[] = {
        {"plain", "[Params]\nTimer=1000\n", "Params", "Timer", "1000"},
        {"names ignore case", "[pArAmS]\ntimer=5\n", "PARAMS", "TIMER", "5"},
        {"blanks around key and value", "  [ Params ]  \n \t Timer \t=  42 \t\n", "Params", "Timer", "42"},
        {"CR LF lines", "[Params]\r\nCaption=A B\r\nTimer=7\r\n", "Params", "Caption", "A B"},
        {"double quotes dropped", "[P]\nk=\"  x  \"\n", "P", "k", "  x  "},
        {"single quotes dropped", "[P]\nk='y'\n", "P", "k", "y"},
        {"unmatched quotes kept", "[P]\nk=\"y'\n", "P", "k", "\"y'"},
        {"inner quotes kept", "[P]\nk=a\"b\"\n", "P", "k", "a\"b\""},
        {"comment line", "[P]\n;k=1\nk=2\n", "P", "k", "2"},
        {"first key wins", "[P]\nk=1\nk=2\n", "P", "k", "1"},
        {"first section wins", "[P]\na=1\n[Q]\nk=q\n[P]\nk=2\n", "P", "k", "dflt"},
        {"empty value is no default", "[P]\nk=\n", "P", "k", ""},
        {"missing key gives default without trailing blanks", "[P]\nj=1\n", "P", "k", "dflt"},
        {"missing section", "[Q]\nk=1\n", "P", "k", "dflt"},
        {"key before any section is not in one", "k=1\n[P]\n", "P", "k", "dflt"},
        {"line without '=' is no key", "[P]\nk\n", "P", "k", "dflt"},
        {"value with '=' inside", "[P]\nk=a=b\n", "P", "k", "a=b"},
        {"Windows-1251 bytes", "[P]\nk=\xcf\xe5\xf0\xe5\xe2\xee\xe4\xfb\n", "P", "k", "Переводы"},
        {"UTF-8 with BOM", "\xef\xbb\xbf[P]\nk=Переводы\n", "P", "k", "Переводы"},
        // As Notepad's "Unicode" and "Unicode big endian" saves write them.
        {"UTF-16LE with BOM", utf16("[P]\r\nk=Переводы 😀\r\n", false), "P", "k", "Переводы 😀"},
        {"UTF-16BE with BOM", utf16("[P]\r\nk=Переводы 😀\r\n", true), "P", "k", "Переводы 😀"},
        {"UTF-16LE with an odd last byte", utf16("[P]\nk=v\n", false) + "\x41", "P", "k", "v"},
        {"binary garbage around", QByteArray("[P]\x00\x01\nk=1\n\xff\xfe", 12), "P", "k", "1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        const ProfileReader ini(test::writeFile(dir, QStringLiteral("s.ini"), c.file));
        EXPECT_EQ(
            ini.readString(QString::fromUtf8(c.section), QString::fromUtf8(c.key), QStringLiteral("dflt  ")),
            QString::fromUtf8(c.expected));
    }

    QTemporaryDir dir;
    const ProfileReader ini(test::writeFile(dir, QStringLiteral("long.ini"), "[P]\nk=" + longValue + "\n"));
    EXPECT_EQ(ini.readString(QStringLiteral("P"), QStringLiteral("k"), {}).size(),
              ProfileReader::MaxValueLength);

    // A character beyond the BMP across the limit is left out whole, not cut to half a pair.
    const QByteArray emoji("\xF0\x9F\x98\x80");
    // With one unit left before the limit, the emoji's two units would straddle it, so the
    // expected result is one unit short of the limit.
    const QByteArray uptoLimit(ProfileReader::MaxValueLength - 1, 'w');
    const ProfileReader wide(
        test::writeFile(dir, QStringLiteral("wide.ini"), "[P]\nk=" + uptoLimit + emoji + "\n"));
    EXPECT_EQ(wide.readString(QStringLiteral("P"), QStringLiteral("k"), {}), QString::fromLatin1(uptoLimit));
    // The default is cut by the same rule as a value from the file.
    EXPECT_EQ(
        wide.readString(QStringLiteral("P"), QStringLiteral("absent"), QString::fromUtf8(uptoLimit + emoji)),
        QString::fromLatin1(uptoLimit));
    // Two units left are just enough for the pair, so the value fills the limit exactly and
    // nothing is dropped.
    const QByteArray belowLimit(ProfileReader::MaxValueLength - 2, 'w');
    const ProfileReader fits(
        test::writeFile(dir, QStringLiteral("fits.ini"), "[P]\nk=" + belowLimit + emoji + "\n"));
    EXPECT_EQ(fits.readString(QStringLiteral("P"), QStringLiteral("k"), {}),
              QString::fromUtf8(belowLimit + emoji));
}

TEST(ProfileReader, MissingOrUnreadableFileGivesDefaults)
{
    QTemporaryDir dir;
    const ProfileReader missing(dir.filePath(QStringLiteral("absent.ini")));
    EXPECT_EQ(
        missing.readString(QStringLiteral("Params"), QStringLiteral("UDL"), QStringLiteral("tramesk.udl")),
        QStringLiteral("tramesk.udl"));
    const ProfileReader folder(dir.path());
    EXPECT_EQ(folder.readString(QStringLiteral("Params"), QStringLiteral("Timer"), QStringLiteral("0")),
              QStringLiteral("0"));
    // A pipe with no writer must not block the start.
    const QString fifo = dir.filePath(QStringLiteral("fifo.ini"));
    // Opening a FIFO for reading normally blocks until a writer opens it, so a reader that waited
    // would hang the test here instead of failing it.
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    const ProfileReader pipe(fifo);
    EXPECT_EQ(pipe.readString(QStringLiteral("Params"), QStringLiteral("Caption"), QStringLiteral("...")),
              QStringLiteral("..."));
}

TEST(IntConv, AcceptedTexts)
{
    const struct
    {
        const char* text;
        std::int64_t value;
        // The low 32 bits of the value, so it wraps: 4294967297 gives 1, -1 gives 4294967295 and
        // INT64_MIN gives 0.
        std::uint32_t period;
    } cases[] = {
        {"0", 0, 0},
        {"3000", 3000, 3000},
        {"   +15", 15, 15},
        {"-1", -1, 4294967295u},
        {"4294967296", 4294967296LL, 0},
        {"4294967297", 4294967297LL, 1},
        {"$3E8", 1000, 1000},
        {"0x3E8", 1000, 1000},
        {"0X3e8", 1000, 1000},
        {"-$10", -16, 4294967280u},
        {"$FFFFFFFFFFFFFFFF", -1, 4294967295u},
        {"$00000000000000000001", 1, 1},
        {"$8000000000000000", INT64_MIN, 0},
        {"9223372036854775807", INT64_MAX, 4294967295u},
        {"-9223372036854775808", INT64_MIN, 0},
        {"007", 7, 7},
    };
    // Hex digits fill the 64 bits as a pattern, so sixteen F digits read as -1, while decimal
    // texts must lie within the signed range. Leading zeros do not count towards the width.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const std::int64_t value = strToInt64(QString::fromUtf8(c.text));
        EXPECT_EQ(value, c.value);
        EXPECT_EQ(refreshPeriodFrom(value), c.period);
    }
}

TEST(IntConv, RejectedTextsNameTheText)
{
    // Blanks are accepted only in front, and a tab is not a blank here. "$1FFFFFFFFFFFFFFFF" needs
    // 65 bits, each decimal limit is passed by one, and the last row is a digit outside ASCII.
    const char* const cases[] = {
        "",
        "   ",
        "+",
        "-",
        "$",
        "0x",
        "10s",
        "10 ",
        "1 0",
        "\t5",
        "1.5",
        "1e3",
        "$G",
        "$1FFFFFFFFFFFFFFFF",
        "9223372036854775808",
        "-9223372036854775809",
        "99999999999999999999",
        "٣",
    };
    for (const char* text : cases) {
        SCOPED_TRACE(text);
        try {
            strToInt64(QString::fromUtf8(text));
            // Reached only if nothing was thrown; the failure is recorded and the loop goes on to
            // the next text.
            ADD_FAILURE() << "accepted";
        } catch (const Error& e) {
            // The message quotes the text unchanged, so the blanks in "10 " and "   " must still
            // be there.
            EXPECT_EQ(e.message(),
                      QStringLiteral("'%1' is not a valid integer value").arg(QString::fromUtf8(text)));
        }
    }
}

} // namespace
