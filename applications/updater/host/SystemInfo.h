#pragma once

#include <bvo/updater/ISystemInfo.h>

#include <QString>

namespace bvo {
namespace updater {

// "OsName" ("Linux"), "OsArch" ("x86_64", ...) and "OsVersion" (VERSION_ID
// of os-release, such as "12").
class SystemInfo : public ISystemInfo
{
    Q_OBJECT

public:
    explicit SystemInfo(const QString& osReleaseFile = QStringLiteral("/etc/os-release"), QObject* parent = nullptr);

    QVariant value(const char* key) const override;

private:
    QString m_osVersion;
};

} // namespace updater
} // namespace bvo
