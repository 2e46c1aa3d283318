#pragma once

#include <bvo/updater/HostkitExport.h>

#include <QObject>
#include <QString>
#include <QStringList>

namespace bvo {
namespace updater {

// The host's translations.
class HOSTKIT_EXPORT II18n : public QObject
{
    Q_OBJECT

public:
    explicit II18n(QObject* parent = nullptr);
    ~II18n() override;

    // Language code in use, such as "fr".
    virtual QString language() const = 0;
    // Loads the translations of that language; false when there are none.
    virtual bool setLanguage(const QString& language) = 0;
    virtual QStringList availableLanguages() const = 0;
    // The language's display name in that language.
    virtual QString languageName(const QString& language) const = 0;
};

} // namespace updater
} // namespace bvo
