#pragma once

#include <QObject>
#include <QScriptValue>
#include <QVariant>

class QScriptContext;
class QScriptEngine;
class QSettings;

namespace bvo {
namespace osmero {

// A settings file as scripts see it (`new IniConfigurationFile(path)` or
// `new PlistConfigurationFile(path)`): the name alone picks the format, an
// XML property list for ".plist", INI otherwise. A file that cannot be read
// or parsed is read-only, so a script never overwrites what it could not
// understand. Changes reach the disk when the object goes away.
class ScriptConfigurationFile : public QObject
{
    Q_OBJECT

public:
    explicit ScriptConfigurationFile(const QString& path);

    bool isReadOnly() const { return m_readOnly; }

public slots:
    // Keys in settings syntax ("group/key"); invalid (undefined) when absent.
    QVariant value(const QString& key) const;
    void setValue(const QString& key, const QVariant& value);

private:
    QSettings* m_settings; // child
    bool m_readOnly;
};

QScriptValue ScriptConfigurationFileConstructor(QScriptContext* context, QScriptEngine* engine);

} // namespace osmero
} // namespace bvo
