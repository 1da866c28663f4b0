#pragma once

#include <QByteArray>
#include <QString>
#include <QTemporaryDir>

namespace quelvane::e2e {

inline const QString Caption = QStringLiteral("Переводы E2E: касса №2");
inline constexpr char TransfersSelect[] = "SELECT id, payee, amount FROM transfers ORDER BY id";

// A folder holding a copy of the program with its settings file, as installed beside it, and
// the database, data-link and statement files the settings name.
struct MonitorFolder
{
    QTemporaryDir dir;
    QString database;

    // extraSettings: further lines of the [Params] section, each ending in CR LF.
    MonitorFolder(int periodMs, const QByteArray& schema, const QString& extraSettings,
                  const QByteArray& select = TransfersSelect);
    QString program() const { return dir.filePath(QStringLiteral("quelvane")); }
};

} // namespace quelvane::e2e
