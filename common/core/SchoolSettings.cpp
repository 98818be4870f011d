#include "common/core/SchoolSettings.h"

#include "common/core/Paths.h"

namespace orvane {

SettingChange settingChange(const SettingKey &key, const QString &value) {
    return SettingChange{key.section, key.key, value};
}

SchoolSettings::SchoolSettings(const QString &dir) : file_(settingsFile(dir)) {}

SchoolSettings SchoolSettings::atFile(const QString &file) {
    SchoolSettings s;
    s.file_ = file;
    return s;
}

QString SchoolSettings::value(const SettingKey &key) const {
    return readSetting(file_, key.section, key.key);
}

std::optional<QString> SchoolSettings::whole(const SettingKey &key) const {
    return readSettingWhole(file_, key.section, key.key);
}

double SchoolSettings::number(const SettingKey &key) const {
    return readSettingNumber(file_, key.section, key.key);
}

bool SchoolSettings::isOn(const SettingKey &key) const {
    return value(key) == QLatin1String("1");
}

bool SchoolSettings::write(const QList<SettingChange> &changes, QString *error) const {
    return writeSettings(file_, changes, error);
}

SchoolSettings programSettings() {
    return SchoolSettings(programDirectory());
}

} // namespace orvane
