#pragma once

#include <bvo/updater/ISettingsManager.h>

#include <QVariantMap>

// A settings manager that keeps everything in memory, permanent or not,
// for tests and test plug-ins.
class MemorySettingsManager : public bvo::updater::ISettingsManager
{
    Q_OBJECT

public:
    explicit MemorySettingsManager(const QVariantMap& values = QVariantMap(), QObject* parent = nullptr);

    QVariant value(const QString& key, bvo::updater::SettingsAttributes attributes) const override;
    void setValue(const QString& key, const QVariant& value, bool permanent) override;
    void removeValue(const QString& key) override;
    QStringList keys() const override;
    bool save() override { return true; }

    // Keys last written with the permanent flag.
    QStringList permanentKeys() const { return m_permanent; }

private:
    QVariantMap m_values;
    QStringList m_permanent;
};
