#pragma once
// Reading files named by data or settings (photos, the settings file, workbooks): only a
// regular file is read, opened without blocking and under a size cap, so a FIFO, a device,
// a directory or a huge file reads as absent instead of hanging or exhausting memory.
// Thread-safe.
#include <QByteArray>
#include <QString>
#include <optional>

namespace orvane {

// Caps of the files the system reads.
inline constexpr qint64 PhotoFileCap = 20LL * 1024 * 1024;
inline constexpr qint64 SettingsFileCap = 1024LL * 1024;
inline constexpr qint64 WorkbookFileCap = 256LL * 1024 * 1024;

// The whole content of path when it is a regular file (links followed) of at most maxBytes
// bytes; nullopt for anything else (missing, unreadable, special, too big).
std::optional<QByteArray> readRegularFile(const QString &path, qint64 maxBytes);

// True when path names a regular file (links followed) of at most maxBytes bytes.
bool isReadableRegularFile(const QString &path, qint64 maxBytes);

} // namespace orvane
