#include "data/OdbcValues.h"

#include "support/TestSupport.h"

#include <cstdint>
#include <cstring>
#include <gtest/gtest.h>
#include <QByteArray>
#include <string>
#include <variant>

using namespace quelvane;
using namespace quelvane::odbc;

namespace {

// A value as the driver leaves it in its C buffer: wide text, narrow text, or a fixed-size value.
using Buffer = std::variant<QString, std::string, std::int64_t, unsigned char, float, double>;

QByteArray bytesOf(const Buffer& value)
{
    return std::visit(
        [](const auto& v) -> QByteArray {
            using T = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<T, QString>)
                return QByteArray(reinterpret_cast<const char*>(v.utf16()), v.size() * 2);
            else if constexpr (std::is_same_v<T, std::string>)
                return QByteArray(v.data(), static_cast<qsizetype>(v.size()));
            else
                return QByteArray(reinterpret_cast<const char*>(&v), sizeof v);
        },
        value);
}

struct Case
{
    ValueKind kind;
    Buffer value;
    const char* dotted; // nullptr: the value cannot be shown
    const char* comma;
};

} // namespace

// Every kind's text from the very bytes a driver leaves, in both decimal conventions, with no driver
// involved: what the grid and the check show of each.
TEST(OdbcValues, TextOfEachKindFromItsBuffer)
{
    const Case cases[] = {
        {ValueKind::Decimal, std::string("12.345"), "12.345", "12,345"},
        // psqlODBC writes the process locale's decimal comma.
        {ValueKind::Decimal, std::string("12,5"), "12.5", "12,5"},
        {ValueKind::Decimal, std::string("NaN"), "NAN", "NAN"},
        {ValueKind::Decimal, std::string("-Infinity"), "-INF", "-INF"},
        {ValueKind::Decimal, std::string("12 apples"), nullptr, nullptr},
        // The SQLite3 ODBC driver's DECIMAL and NUMERIC, read as text.
        {ValueKind::DecimalText, QStringLiteral("1234.56789"), "1234.5679", "1234,5679"},
        {ValueKind::DecimalText, QStringLiteral("-0.00005"), "-0.0001", "-0,0001"},
        {ValueKind::DecimalText, QStringLiteral("n/a"), "n/a", "n/a"},
        // psqlODBC's money as the server writes it: exact, never through a double.
        {ValueKind::Money, QStringLiteral("$92,233,720,368,547,758.07"), "92233720368547758.07",
         "92233720368547758,07"},
        {ValueKind::Integer, std::int64_t{-9223372036854775807 - 1}, "-9223372036854775808",
         "-9223372036854775808"},
        {ValueKind::Bit, static_cast<unsigned char>(1), "True", "True"},
        {ValueKind::Single, 0.1F, "0.1", "0,1"},
        {ValueKind::Double, 2.5, "2.5", "2,5"},
        {ValueKind::Date, std::string("0024-03-05"), "05.03.0024", "0024/03/05"},
        {ValueKind::Timestamp, std::string("2026-12-30 09:15:00"), "30.12.2026 09:15:00",
         "2026/12/30 09.15.00"},
        {ValueKind::Date, std::string("infinity"), nullptr, nullptr},
        {ValueKind::Text, QStringLiteral("Иван"), "Иван", "Иван"},
        // Bytes and unknown types never read as characters.
        {ValueKind::Binary, std::string("\x00\xff", 2), nullptr, nullptr},
        {ValueKind::Unknown, std::string("x"), nullptr, nullptr},
    };
    for (const Case& c : cases) {
        const QByteArray bytes = bytesOf(c.value);
        for (const auto& [formats, expected] :
             {std::pair{test::dottedFormats(), c.dotted}, std::pair{test::commaFormats(), c.comma}}) {
            SCOPED_TRACE(bytes.toStdString() + " as " + formats.decimalSeparator.toLatin1());
            QString out;
            const bool shown = appendValueText(c.kind, bytes.constData(), bytes.size(), formats, out);
            EXPECT_EQ(shown, expected != nullptr) << out.toStdString();
            if (shown && expected != nullptr) {
                EXPECT_EQ(out, QString::fromUtf8(expected));
            }
        }
    }
}
