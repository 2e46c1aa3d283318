#pragma once

#include <bvo/updater/HostkitExport.h>

#include <QObject>
#include <QVariant>

namespace bvo {
namespace updater {

// Facts about the running system: "OsName", "OsArch", "OsVersion".
class HOSTKIT_EXPORT ISystemInfo : public QObject
{
    Q_OBJECT

public:
    explicit ISystemInfo(QObject* parent = nullptr);
    ~ISystemInfo() override;

    // A value convertible to text; null for an unknown key.
    virtual QVariant value(const char* key) const = 0;
};

} // namespace updater
} // namespace bvo
