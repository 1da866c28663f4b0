#pragma once

#include <QByteArray>
#include <QString>

namespace quelvane {

// Bytes of the settings, statement and data-link files: UTF-8 when they are valid UTF-8 (a BOM is
// skipped), otherwise Windows-1251, the code page the files were first written in.
QString decodeAnsiText(const QByteArray& bytes);

// Bytes that start with a UTF-16 byte-order mark (FF FE little-endian, FE FF big-endian), as
// Windows' "Unicode" saves write them, are read as UTF-16; all others as decodeAnsiText() reads
// them. An odd last byte is left out.
QString decodeMarkedText(const QByteArray& bytes);

// Windows-1251 bytes to Unicode, every byte mapped (undefined 0x98 becomes U+FFFD).
QString decodeWindows1251(const QByteArray& bytes);

bool isValidUtf8(const QByteArray& bytes);

} // namespace quelvane
