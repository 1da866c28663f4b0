#include "platform/TextCodec.h"

#include <gtest/gtest.h>
#include <iconv.h>

using namespace quelvane;

namespace {

// The system's own converter, used only as an independent reference for our table.
QString iconvFrom1251(unsigned char byte)
{
    iconv_t cd = iconv_open("UTF-16LE", "CP1251");
    if (cd == reinterpret_cast<iconv_t>(-1))
        return {};
    char in = static_cast<char>(byte);
    char out[8] = {};
    char* inPtr = &in;
    char* outPtr = out;
    size_t inLeft = 1;
    size_t outLeft = sizeof out;
    const size_t rc = iconv(cd, &inPtr, &inLeft, &outPtr, &outLeft);
    iconv_close(cd);
    if (rc == static_cast<size_t>(-1))
        return {};
    return QString::fromUtf16(reinterpret_cast<const char16_t*>(out), (sizeof out - outLeft) / 2);
}

} // namespace

TEST(TextCodec, Windows1251TableMatchesSystemConverter)
{
    ASSERT_FALSE(iconvFrom1251('A').isNull()) << "the C library has no CP1251 converter";
    for (int byte = 0; byte < 256; ++byte) {
        const QString ours = decodeWindows1251(QByteArray(1, static_cast<char>(byte)));
        ASSERT_EQ(ours.size(), 1) << byte;
        if (byte == 0x98) {
            EXPECT_EQ(ours, QString(QChar(0xFFFD)));
            continue;
        }
        EXPECT_EQ(ours, iconvFrom1251(static_cast<unsigned char>(byte))) << "byte " << byte;
    }
}

TEST(TextCodec, Utf8Validation)
{
    struct Case
    {
        const char* bytes;
        bool valid;
    };
    const Case cases[] = {
        {"", true},
        {"plain ascii", true},
        {"\xD0\x9F\xD1\x80\xD0\xB8", true},  // "При"
        {"\xF0\x9F\x98\x80", true},          // U+1F600
        {"\xF4\x8F\xBF\xBF", true},          // U+10FFFF
        {"\xF4\x90\x80\x80", false},         // beyond U+10FFFF
        {"\xC0\x80", false},                 // overlong NUL
        {"\xE0\x80\xAF", false},             // overlong '/'
        {"\xED\xA0\x80", false},             // surrogate
        {"\xD0", false},                     // truncated
        {"\x80", false},                     // lone continuation
        {"\xCF\xF0\xE8\xE2\xE5\xF2", false}, // "Привет" in 1251
        {"abc\xD0\x9F\xD0", false},          // truncated at the end
    };
    for (const Case& c : cases)
        EXPECT_EQ(isValidUtf8(QByteArray(c.bytes)), c.valid) << c.bytes;
    EXPECT_TRUE(isValidUtf8(QByteArray("a\0b", 3)));
}

TEST(TextCodec, AnsiTextPicksUtf8Or1251)
{
    EXPECT_EQ(decodeAnsiText("\xCF\xF0\xE8\xE2\xE5\xF2"), QStringLiteral("Привет"));
    EXPECT_EQ(decodeAnsiText("\xD0\x9F\xD1\x80\xD0\xB8"), QStringLiteral("При"));
    EXPECT_EQ(decodeAnsiText("\xEF\xBB\xBF\xD0\x9F"), QStringLiteral("П"));
    EXPECT_EQ(decodeAnsiText("\xEF\xBB\xBF"), QString());
    // A BOM keeps the text UTF-8 even with a broken byte; the byte alone is replaced.
    EXPECT_EQ(decodeAnsiText("\xEF\xBB\xBFok\xFF"), QStringLiteral("ok") + QChar(0xFFFD));
    // Mixed: one 1251 byte makes the whole text 1251.
    EXPECT_EQ(decodeAnsiText("\xD0\x9F \xCF"), QStringLiteral("Рџ П"));
}

TEST(TextCodec, Utf8AppendedAsFromUtf8ReadsIt)
{
    const QByteArray cases[] = {
        "",
        "plain ascii",
        "\xD0\x9F\xD1\x80\xD0\xB8",    // two-byte characters
        "\xE2\x82\xAC 5 \xE4\xB8\xAD", // three-byte characters
        "a\xF0\x9F\x98\x80z",          // four bytes: a surrogate pair
        "\xEF\xBB\xBF\x62om",          // a leading byte order mark and "bom"
        "\xE0\x80\xAF",                // overlong
        "\xED\xA0\x80",                // a surrogate's own bytes
        "\xCF\xF0\xE8",                // Windows-1251, not UTF-8
        "ok\xD0",                      // cut short at the end
        QByteArray("a\0b", 3),
    };
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString all;
    QString expected;
    for (const QByteArray& bytes : cases) {
        QString out = QStringLiteral("x");
        appendUtf8(out, decoder, bytes.constData(), bytes.size());
        EXPECT_EQ(out, QStringLiteral("x") + QString::fromUtf8(bytes)) << bytes.toHex().constData();
        appendUtf8(all, decoder, bytes.constData(), bytes.size());
        expected += QString::fromUtf8(bytes);
    }
    // One buffer for all: a sequence cut short at the end of one text does not take the next.
    EXPECT_EQ(all, expected);
    EXPECT_TRUE(isAscii("plain\x7F", 6));
    EXPECT_FALSE(isAscii("ok\x80", 3));
    EXPECT_TRUE(isAscii("", 0));
}
