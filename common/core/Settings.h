#pragma once
// The settings file (Config/user.ini): read-only, read afresh at every call. Thread-safe.
#include <QString>
#include <optional>
#include <utility>
#include <vector>

namespace orvane {

// The value of key in section of the file, "" when the file, section or key is missing. A
// file that is not a regular file of at most 1 MB (SettingsFileCap) counts as missing.
// Sections and keys match without regard to letter case; the value is the text after the
// first "=" on the key's line, cut at 10,239 bytes of its GBK form. The file is GBK, or
// UTF-8 when it starts with a UTF-8 byte-order mark.
QString readSetting(const QString &file, const QString &section, const QString &key);

// The same value as it stands in the file, not cut; nullopt when the file, section or key is
// missing. For rewriting a value without losing what lies beyond the reader's limit.
std::optional<QString> readSettingWhole(const QString &file, const QString &section, const QString &key);

// readSettingWhole of each (section, key) of keys, in their order, from one read of the file.
std::vector<std::optional<QString>> readSettingsWhole(const QString &file,
                                                      const std::vector<std::pair<QString, QString>> &keys);
// A value readSettingWhole gave as readSetting gives it: cut at the reader's limit, "" when
// missing.
QString settingAsRead(const std::optional<QString> &whole);

// The leading decimal number of a text: full-width digits, signs and points count as their
// ASCII forms; blanks before it are skipped; optional sign, digits, optional point and
// digits, optional exponent; the rest is ignored. No number gives 0.
double settingNumber(const QString &text);

// readSetting followed by settingNumber.
double readSettingNumber(const QString &file, const QString &section, const QString &key);

} // namespace orvane
