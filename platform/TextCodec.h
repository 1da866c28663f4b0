#pragma once

#include <QByteArray>
#include <QString>
#include <QStringDecoder>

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

// Whether every byte is below 0x80.
bool isAscii(const char* text, qsizetype length);

// The text as QString::fromUtf8 reads it, decoded in place at the end of `out`. Well-formed
// characters of up to three bytes are decoded here; any other text (four-byte characters, broken
// sequences, a leading byte order mark) is left whole to `decoder`, which must be a stateless UTF-8
// one, so that a broken sequence at the end of one text does not run into the next.
void appendUtf8(QString& out, QStringDecoder& decoder, const char* text, qsizetype length);

} // namespace quelvane
