#include "SettingsStore.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
const QString kOrganization = QStringLiteral("Vorn Tools");
const QString kApplication = QStringLiteral("Vorn Property Ruror");

// The file is made (or kept) private before QSettings writes it: its atomic
// save keeps the mode of the file it replaces, so the values never sit on disk
// readable by others, not even for a moment.
void makePrivate(const QString& fileName)
{
    const QByteArray path = QFile::encodeName(fileName);
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd >= 0) {
        ::fchmod(fd, 0600);
        ::close(fd);
    }
}

std::unique_ptr<QSettings> openIni(const QString& fileName)
{
    QDir().mkpath(QFileInfo(fileName).absolutePath());
    makePrivate(fileName);
    return std::make_unique<QSettings>(fileName, QSettings::IniFormat);
}
} // namespace

QString UserSettingsFileName()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + QLatin1Char('/') +
           kOrganization + QLatin1Char('/') + kApplication + QStringLiteral(".ini");
}

QString MachineSettingsFileName()
{
    // Overridable so that tests and unprivileged users need no write access to /etc.
    const QString overridden = qEnvironmentVariable("VORN_MACHINE_SETTINGS");
    if (!overridden.isEmpty())
        return overridden;
    const QString user = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    const QString system = QStringLiteral("/etc/xdg/") + kOrganization + QLatin1Char('/') + kApplication +
                           QStringLiteral(" Machine.ini");
    if (QFileInfo::exists(system) || user.isEmpty())
        return system;
    return user + QLatin1Char('/') + kOrganization + QLatin1Char('/') + kApplication + QStringLiteral(" Machine.ini");
}

std::unique_ptr<QSettings> OpenUserSettings() { return openIni(UserSettingsFileName()); }
std::unique_ptr<QSettings> OpenMachineSettings() { return openIni(MachineSettingsFileName()); }

void SyncSettings(QSettings& settings)
{
    settings.sync();
    QFile::setPermissions(settings.fileName(), QFileDevice::ReadOwner | QFileDevice::WriteOwner);
}

bool SameSettingValue(const QVariant& stored, const QVariant& value)
{
    if (!stored.isValid() || !value.isValid())
        return false;
    if (stored.typeId() == value.typeId())
        return stored == value;
    // The INI file gives numbers, truth values and text back as text.
    switch (value.typeId()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Double:
    case QMetaType::Bool:
        return stored.typeId() == QMetaType::QString && stored.toString() == value.toString();
    default:
        return false;
    }
}

void SetSettingIfChanged(QSettings& settings, const QString& key, const QVariant& value)
{
    if (settings.contains(key) && SameSettingValue(settings.value(key), value))
        return;
    settings.setValue(key, value);
}
