#pragma once

#include <vornik/ConfinedFilesystem.h>
#include <vornik/InMemorySettings.h>

#include <QObject>
#include <QScriptValue>
#include <QTemporaryDir>
#include <QVariant>

#include <memory>

class QScriptContext;
class QScriptEngine;
class QSettings;

namespace bvo {
namespace osmero {

// A settings file as scripts see it (`new IniConfigurationFile(path)` or
// `new PlistConfigurationFile(path)`): the name alone picks the format, an
// XML property list for ".plist", INI otherwise. A file that cannot be read,
// or a property list that does not parse, is read-only, so a script never
// overwrites what it could not understand; an INI line that Qt's reader does
// not take is dropped when the file is written, as Qt's writer drops it.
// The file is read and written through `files` (the game's
// folder for a path in the game: never through a link that leads out), and
// the settings work on a private copy of it; changes reach the file when
// the object goes away.
class ScriptConfigurationFile : public QObject
{
    Q_OBJECT

public:
    // Settings files are small: a larger one is refused, not read (its
    // sections and keys cost some forty times their bytes).
    static constexpr qint64 MaxSize = bvo::InMemorySettings::MaxSize;

    // Written back through `files`, owned as `ownership` gives it.
    ScriptConfigurationFile(const QString& path, const bvo::ConfinedFilesystem& files,
                            bvo::FilesystemOptionsFlags ownership);
    ~ScriptConfigurationFile() override;

    bool isReadOnly() const { return m_readOnly; }

public slots:
    // Keys in settings syntax ("group/key"); invalid (undefined) when absent.
    QVariant value(const QString& key) const;
    void setValue(const QString& key, const QVariant& value);

private:
    // The file's content, empty for a file still missing; false (logged)
    // for one that can not be read or parsed.
    bool load(bool propertyList, QByteArray* content) const;

    const QString m_path; // absolute
    const bvo::ConfinedFilesystem m_files;
    const bvo::FilesystemOptionsFlags m_ownership;
    const QTemporaryDir m_copyFolder; // private to this process
    std::unique_ptr<QSettings> m_settings; // on the copy; goes before its folder
    bool m_readOnly = true;
    bool m_changed = false;
};

QScriptValue ScriptConfigurationFileConstructor(QScriptContext* context, QScriptEngine* engine);

} // namespace osmero
} // namespace bvo
