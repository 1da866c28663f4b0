/*
 * Parses an integer in one pass over blanks, sign, prefix and digits. The digits must reach the
 * end of the text, so trailing blanks are refused.
 */
#include "platform/IntConv.h"

#include "platform/Error.h"

namespace quelvane {

namespace {

int hexDigit(QChar c)
{
    if (c >= u'0' && c <= u'9')
        return c.unicode() - u'0';
    if (c >= u'a' && c <= u'f')
        return c.unicode() - u'a' + 10;
    if (c >= u'A' && c <= u'F')
        return c.unicode() - u'A' + 10;
    return -1;
}

} // namespace

std::int64_t strToInt64(const QString& text)
{
    const auto invalid = [&] { return Error(QStringLiteral("'%1' is not a valid integer value").arg(text)); };

    qsizetype i = 0;
    const qsizetype n = text.size();
    while (i < n && text[i] == u' ')
        ++i;
    bool negative = false;
    if (i < n && (text[i] == u'+' || text[i] == u'-')) {
        negative = text[i] == u'-';
        ++i;
    }

    bool hex = false;
    if (i < n && text[i] == u'$') {
        hex = true;
        ++i;
    } else if (i + 1 < n && text[i] == u'0' && (text[i + 1] == u'x' || text[i + 1] == u'X')) {
        hex = true;
        i += 2;
    }
    // Catches an empty text, a lone sign and a bare prefix such as "0x".
    if (i >= n)
        throw invalid();

    std::uint64_t value = 0;
    if (hex) {
        for (; i < n; ++i) {
            const int d = hexDigit(text[i]);
            // A 17th significant digit would shift bits out of the 64-bit pattern.
            if (d < 0 || (value >> 60) != 0)
                throw invalid();
            value = (value << 4) | std::uint64_t(d);
        }
        // Negation is done unsigned, where wrapping is defined: "$FFFFFFFFFFFFFFFF" gives -1, and
        // so does "-$1".
        return static_cast<std::int64_t>(negative ? std::uint64_t(0) - value : value);
    }

    // Decimal: the magnitude may reach 2^63 only for a negative number.
    const std::uint64_t limit = negative ? std::uint64_t(1) << 63 : (std::uint64_t(1) << 63) - 1;
    for (; i < n; ++i) {
        const QChar c = text[i];
        if (c < u'0' || c > u'9')
            throw invalid();
        const auto d = std::uint64_t(c.unicode() - u'0');
        // Tested before multiplying, so `value` never overflows. After 922337203685477580 the
        // digit 7 still fits a positive number, while 8 fits only a negative one, whose limit is
        // one higher.
        if (value > (limit - d) / 10)
            throw invalid();
        value = value * 10 + d;
    }
    return negative ? static_cast<std::int64_t>(std::uint64_t(0) - value) : static_cast<std::int64_t>(value);
}

} // namespace quelvane
