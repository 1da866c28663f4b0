#pragma once

#include <QByteArray>
#include <QString>

namespace quelvane {

// Bytes of the settings, statement and data-link files: UTF-8 when they are valid UTF-8 (a BOM is
// skipped), otherwise Windows-1251, the code page the files were first written in.
QString decodeAnsiText(const QByteArray& bytes);

// Windows-1251 bytes to Unicode, every byte mapped (undefined 0x98 becomes U+FFFD).
QString decodeWindows1251(const QByteArray& bytes);

bool isValidUtf8(const QByteArray& bytes);

} // namespace quelvane
