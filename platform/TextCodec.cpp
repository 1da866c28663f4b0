/*
 * Turns bytes of undeclared encoding into QString, and appends UTF-8 text to a string that is
 * already being built. Decoding goes from the surest evidence to the weakest: a UTF-16 mark, a
 * UTF-8 mark, strict UTF-8 validation, and last Windows-1251. That order matters, because the
 * Windows-1251 step accepts every byte sequence and could never hand one on. The appending path
 * makes no such guess: it takes its input as UTF-8 and leaves whatever its fast loop does not
 * handle to the caller's decoder.
 */
#include "platform/TextCodec.h"

#include <array>

namespace quelvane {

namespace {

// Upper half of Windows-1251; the lower half is ASCII. Kept here so decoding does not depend on
// which code pages the installed libraries happen to carry.
constexpr std::array<char16_t, 128> Windows1251High = {
    0x0402, 0x0403, 0x201A, 0x0453, 0x201E, 0x2026, 0x2020, 0x2021, // 80
    0x20AC, 0x2030, 0x0409, 0x2039, 0x040A, 0x040C, 0x040B, 0x040F, // 88
    0x0452, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014, // 90
    0xFFFD, 0x2122, 0x0459, 0x203A, 0x045A, 0x045C, 0x045B, 0x045F, // 98
    0x00A0, 0x040E, 0x045E, 0x0408, 0x00A4, 0x0490, 0x00A6, 0x00A7, // A0
    0x0401, 0x00A9, 0x0404, 0x00AB, 0x00AC, 0x00AD, 0x00AE, 0x0407, // A8
    0x00B0, 0x00B1, 0x0406, 0x0456, 0x0491, 0x00B5, 0x00B6, 0x00B7, // B0
    0x0451, 0x2116, 0x0454, 0x00BB, 0x0458, 0x0405, 0x0455, 0x0457, // B8
    0x0410, 0x0411, 0x0412, 0x0413, 0x0414, 0x0415, 0x0416, 0x0417, // C0
    0x0418, 0x0419, 0x041A, 0x041B, 0x041C, 0x041D, 0x041E, 0x041F, // C8
    0x0420, 0x0421, 0x0422, 0x0423, 0x0424, 0x0425, 0x0426, 0x0427, // D0
    0x0428, 0x0429, 0x042A, 0x042B, 0x042C, 0x042D, 0x042E, 0x042F, // D8
    0x0430, 0x0431, 0x0432, 0x0433, 0x0434, 0x0435, 0x0436, 0x0437, // E0
    0x0438, 0x0439, 0x043A, 0x043B, 0x043C, 0x043D, 0x043E, 0x043F, // E8
    0x0440, 0x0441, 0x0442, 0x0443, 0x0444, 0x0445, 0x0446, 0x0447, // F0
    0x0448, 0x0449, 0x044A, 0x044B, 0x044C, 0x044D, 0x044E, 0x044F, // F8
};

bool hasUtf8Bom(const QByteArray& bytes)
{
    return bytes.startsWith("\xEF\xBB\xBF");
}

} // namespace

QString decodeWindows1251(const QByteArray& bytes)
{
    // One byte always makes one UTF-16 unit, so the uninitialized string is filled exactly. Byte
    // 0xC0 reads entry 0x40 of the table, U+0410.
    QString text(bytes.size(), Qt::Uninitialized);
    QChar* out = text.data();
    for (const char c : bytes) {
        const auto byte = static_cast<unsigned char>(c);
        *out++ = byte < 0x80 ? QChar(byte) : QChar(Windows1251High[byte - 0x80]);
    }
    return text;
}

// Empty and pure ASCII input both count as valid.
bool isValidUtf8(const QByteArray& bytes)
{
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.constData());
    const auto* const end = p + bytes.size();
    while (p < end) {
        const unsigned char lead = *p;
        if (lead < 0x80) {
            ++p;
            continue;
        }
        int length = 0;
        char32_t code = 0;
        // The smallest code that needs this many bytes; a lower result is an overlong form, as
        // with E0 80 80, which decodes to 0, below 0x800.
        char32_t minimum = 0;
        if (lead >= 0xC2 && lead <= 0xDF) {
            length = 2;
            code = lead & 0x1F;
            minimum = 0x80;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            length = 3;
            code = lead & 0x0F;
            minimum = 0x800;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            length = 4;
            code = lead & 0x07;
            minimum = 0x10000;
        } else {
            return false; // stray continuation byte, overlong two-byte lead, or beyond U+10FFFF
        }
        // Checked before the continuation bytes are read, so a sequence cut off by the end of the
        // input is rejected without reading past it.
        if (end - p < length)
            return false;
        for (int i = 1; i < length; ++i) {
            if ((p[i] & 0xC0) != 0x80)
                return false;
            // Each continuation byte adds six bits: D0 90 starts as 0x10 and becomes 0x410.
            code = (code << 6) | (p[i] & 0x3F);
        }
        // The lead byte alone cannot rule these out: F4 90 80 80 gives 0x110000, and ED A0 80
        // gives the surrogate 0xD800.
        if (code < minimum || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
            return false;
        p += length;
    }
    return true;
}

bool isAscii(const char* text, qsizetype length)
{
    // Or-ing the bytes together keeps the top bit if even one has it, so a single comparison after
    // the loop decides. Empty text counts as ASCII.
    unsigned char bits = 0;
    for (qsizetype i = 0; i < length; ++i)
        bits |= static_cast<unsigned char>(text[i]);
    return bits < 0x80;
}

void appendUtf8(QString& out, QStringDecoder& decoder, const char* text, qsizetype length)
{
    const qsizetype at = out.size();
    // UTF-16 never needs more code units than UTF-8 has bytes.
    out.resize(at + length);
    // Taken only after the resize, which may move the string's storage.
    char16_t* const begin = reinterpret_cast<char16_t*>(out.data()) + at;
    char16_t* written = begin;
    const auto* in = reinterpret_cast<const unsigned char*>(text);
    const auto* const end = in + length;
    bool plain = !(length >= 3 && in[0] == 0xEF && in[1] == 0xBB && in[2] == 0xBF);
    while (plain && in < end) {
        const unsigned char lead = *in;
        if (lead < 0x80) {
            *written++ = lead;
            ++in;
        } else if (lead >= 0xC2 && lead <= 0xDF && end - in >= 2 && (in[1] & 0xC0) == 0x80) {
            *written++ = static_cast<char16_t>(((lead & 0x1F) << 6) | (in[1] & 0x3F));
            in += 2;
        } else if (lead >= 0xE0 && lead <= 0xEF && end - in >= 3 && (in[1] & 0xC0) == 0x80 &&
                   (in[2] & 0xC0) == 0x80) {
            // E2 82 AC gives 0x2000, 0x80 and 0x2C, together U+20AC.
            const auto code =
                static_cast<char16_t>(((lead & 0x0F) << 12) | ((in[1] & 0x3F) << 6) | (in[2] & 0x3F));
            // Overlong forms and surrogates are malformed.
            plain = code >= 0x800 && (code < 0xD800 || code > 0xDFFF);
            *written++ = code;
            in += 3;
        } else {
            plain = false;
        }
    }
    // The decoder starts again from the first byte and writes from `begin`, over the units the
    // loop has already stored, so no part of the text appears twice.
    if (!plain)
        written = reinterpret_cast<char16_t*>(
            decoder.appendToBuffer(reinterpret_cast<QChar*>(begin), QByteArrayView(text, length)));
    // Drops the units that were reserved but not used: a two-byte letter leaves one over, a
    // three-byte character two.
    out.truncate(at + (written - begin));
}

QString decodeAnsiText(const QByteArray& bytes)
{
    // A BOM declares UTF-8 even when a byte further on is broken; such a byte becomes U+FFFD rather
    // than turning the whole file into Cyrillic mojibake.
    if (hasUtf8Bom(bytes))
        return QString::fromUtf8(bytes.constData() + 3, bytes.size() - 3);
    // Windows-1251 text seldom passes this test by chance: in CF F0 the second byte is no
    // continuation byte, so the pair falls through to the table and becomes U+041F U+0440.
    if (isValidUtf8(bytes))
        return QString::fromUtf8(bytes);
    return decodeWindows1251(bytes);
}

QString decodeMarkedText(const QByteArray& bytes)
{
    // Tested first because FF and FE never occur in valid UTF-8; the bytes would otherwise be read
    // as Windows-1251 letters.
    const bool little = bytes.startsWith("\xFF\xFE");
    if (!little && !bytes.startsWith("\xFE\xFF"))
        return decodeAnsiText(bytes);
    // The mark is not counted, and an odd last byte is dropped: 7 bytes make 2 units. A mark alone
    // gives an empty text.
    const qsizetype units = (bytes.size() - 2) / 2;
    QString text(units, Qt::Uninitialized);
    const auto* data = reinterpret_cast<const unsigned char*>(bytes.constData()) + 2;
    char16_t* out = reinterpret_cast<char16_t*>(text.data());
    for (qsizetype i = 0; i < units; ++i) {
        const unsigned first = data[2 * i];
        const unsigned second = data[2 * i + 1];
        // Bytes 10 04 in little-endian order and 04 10 in big-endian order both give 0x0410. Units
        // are copied unchecked, so surrogate pairs pass through as they are.
        out[i] = static_cast<char16_t>(little ? first | (second << 8) : (first << 8) | second);
    }
    return text;
}

} // namespace quelvane
