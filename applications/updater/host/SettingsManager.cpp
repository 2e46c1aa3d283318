/*
 * Keeps settings in layers and answers a lookup from the first allowed layer that has the key: the
 * objects and values of this run, then the permanent INI file, then the deployment's values.
 * setValue() clears the key from the run's layers where it would hide the new value, and permanent
 * changes are written out at once through save(). The backup is a copy beside the file, read back
 * key by key.
 */
#include "SettingsManager.h"

#include <vornik/Filesystem.h>
#include <vornik/Logger.h>

#include <QFileInfo>
#include <QSet>

namespace bvo {
namespace updater {

namespace {

bool holdsObject(const QVariant& value)
{
    return QMetaType::typeFlags(value.userType()).testFlag(QMetaType::PointerToQObject);
}

} // namespace

SettingsManager::SettingsManager(const QString& permanentFile, const QVariantMap& deployment, QObject* parent)
    : ISettingsManager(parent), m_permanent(new QSettings(permanentFile, QSettings::IniFormat)),
      m_deployment(deployment)
{
    // Written through a temporary file and a rename: never half a file.
    m_permanent->setAtomicSyncRequired(true);
}

SettingsManager::~SettingsManager()
{
    save();
}

QVariant SettingsManager::value(const QString& key, SettingsAttributes attributes) const
{
    if (attributes.testFlag(RunSettings)) {
        const auto object = m_objects.constFind(key);
        // An entry whose object is null still hides the layers below: the answer is an invalid
        // value, not the file's.
        if (object != m_objects.constEnd())
            return object->object ? object->value : QVariant();
        if (m_run.contains(key))
            return m_run.value(key);
    }
    if (attributes.testFlag(PermanentSettings) && m_permanent->contains(key))
        return m_permanent->value(key);
    if (attributes.testFlag(DeploymentSettings))
        return m_deployment.value(key);
    return QVariant();
}

void SettingsManager::setValue(const QString& key, const QVariant& value, bool permanent)
{
    // value() looks among the objects first, so an old one would hide whatever is set now.
    m_objects.remove(key);
    if (holdsObject(value)) {
        // An object lives only as long as the run, whatever the caller asked.
        m_objects.insert(key, {value.value<QObject*>(), value});
        m_run.remove(key);
    } else if (permanent) {
        // A run value left in place would hide the one stored in the file.
        m_run.remove(key);
        m_permanent->setValue(key, value);
        save();
    } else {
        // The file keeps its own value for the key, which lookups without RunSettings still see.
        m_run.insert(key, value);
    }
    emit settingChanged(key, value);
}

void SettingsManager::removeValue(const QString& key)
{
    m_objects.remove(key);
    m_run.remove(key);
    // QSettings also removes the keys below this one, "a/b" along with "a". The deployment's value
    // stays and can still be found.
    m_permanent->remove(key);
    save();
}

QStringList SettingsManager::keys() const
{
    QSet<QString> all(m_deployment.keyBegin(), m_deployment.keyEnd());
    for (const QString& key : m_permanent->allKeys())
        all.insert(key);
    for (auto it = m_run.keyBegin(); it != m_run.keyEnd(); ++it)
        all.insert(*it);
    for (auto it = m_objects.keyBegin(); it != m_objects.keyEnd(); ++it)
        all.insert(*it);
    QStringList result = all.values();
    // A QSet has no fixed order, so sorting makes the result repeatable.
    result.sort();
    return result;
}

bool SettingsManager::save()
{
    m_permanent->sync();
    if (m_permanent->status() == QSettings::NoError)
        return true;
    BV_LOG(5, QStringLiteral("Could not write the settings file %1").arg(m_permanent->fileName()));
    return false;
}

QString SettingsManager::backupFile() const
{
    return m_permanent->fileName() + QStringLiteral(".backup");
}

bool SettingsManager::saveBackup()
{
    // The copy is made from the file on disk, so pending changes must get there first.
    if (!save())
        return false;
    QByteArray content;
    bvo::Filesystem::readContent(m_permanent->fileName(), content);
    return bvo::Filesystem::saveContent(content, backupFile(), bvo::Filesystem::Overwrite);
}

bool SettingsManager::restoreBackup()
{
    if (!QFileInfo::exists(backupFile()))
        return false;
    QSettings backup(backupFile(), QSettings::IniFormat);
    // Checked before clear(), which would otherwise empty the current settings for a backup that
    // cannot be read.
    if (backup.status() != QSettings::NoError)
        return false;
    // Drops the keys that the backup does not have; the values of this run are left alone.
    m_permanent->clear();
    for (const QString& key : backup.allKeys())
        m_permanent->setValue(key, backup.value(key));
    return save();
}

} // namespace updater
} // namespace bvo
