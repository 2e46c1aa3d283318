#pragma once

#include <bvo/updater/ISettingsManager.h>

#include <QHash>
#include <QPointer>
#include <QSettings>
#include <QVariantMap>

#include <memory>

namespace bvo {
namespace updater {

// The host's settings: values of this run, permanent values kept in an INI
// file, and the deployment's values beneath both. A value holding a QObject
// pointer is guarded: once the object is deleted the key reads null.
class SettingsManager : public ISettingsManager
{
    Q_OBJECT

public:
    // permanentFile holds the permanent values; its backup, the last
    // configuration that loaded every plug-in, sits beside it with the
    // suffix ".backup".
    SettingsManager(const QString& permanentFile, const QVariantMap& deployment, QObject* parent = nullptr);
    ~SettingsManager() override;

    QVariant value(const QString& key, SettingsAttributes attributes) const override;
    void setValue(const QString& key, const QVariant& value, bool permanent) override;
    void removeValue(const QString& key) override;
    QStringList keys() const override;
    bool save() override;

    // Keeps the permanent values as the last good configuration.
    bool saveBackup();
    // Replaces the permanent values by the last good configuration; false
    // (values unchanged) when there is none.
    bool restoreBackup();
    QString backupFile() const;

private:
    struct GuardedObject
    {
        QPointer<QObject> object;
        QVariant value;
    };

    std::unique_ptr<QSettings> m_permanent;
    QVariantMap m_run;
    QHash<QString, GuardedObject> m_objects;
    const QVariantMap m_deployment;
};

} // namespace updater
} // namespace bvo
