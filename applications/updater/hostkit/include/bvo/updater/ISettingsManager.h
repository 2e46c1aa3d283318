#pragma once

#include <bvo/updater/HostkitExport.h>
#include <bvo/updater/SettingsAttributes.h>

#include <QObject>
#include <QStringList>
#include <QVariant>

namespace bvo {
namespace updater {

// The host's settings store. Plug-ins read and write through
// UpdaterPluginApi::getSetting and setSetting, which reach the first
// registered settings manager.
class HOSTKIT_EXPORT ISettingsManager : public QObject
{
    Q_OBJECT

public:
    explicit ISettingsManager(QObject* parent = nullptr);
    ~ISettingsManager() override;

    // The stored value, or a null QVariant when there is none.
    virtual QVariant value(const QString& key, bvo::updater::SettingsAttributes attributes) const = 0;
    // Stores the value; a permanent one is kept beyond the run.
    virtual void setValue(const QString& key, const QVariant& value, bool permanent) = 0;
    // Forgets the key in every store it may be changed in.
    virtual void removeValue(const QString& key) = 0;
    // Every key the store knows.
    virtual QStringList keys() const = 0;
    // Writes the permanent values now; false when they could not be kept.
    virtual bool save() = 0;

signals:
    void settingChanged(const QString& key, const QVariant& value);
};

} // namespace updater
} // namespace bvo
