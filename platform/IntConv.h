#pragma once

#include <cstdint>
#include <QString>

namespace quelvane {

// Integer conversion of a setting: leading blanks, an optional sign, "$"/"0x"/"0X" hexadecimal of up
// to 16 digits taken as a 64-bit pattern, decimal range-checked. Throws Error
// "'<text>' is not a valid integer value" for anything else, including an empty text.
std::int64_t strToInt64(const QString& text);

// The refresh period is the low 32 bits of the setting, unsigned.
inline std::uint32_t refreshPeriodFrom(std::int64_t value)
{
    return static_cast<std::uint32_t>(static_cast<std::uint64_t>(value) & 0xFFFFFFFFu);
}

} // namespace quelvane
