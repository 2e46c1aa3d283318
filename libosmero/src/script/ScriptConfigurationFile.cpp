#include "script/ScriptConfigurationFile.h"

#include "script/ScriptEngine.h"
#include "script/XmlPropertyListFormat.h"

#include <bvo/osmero/OsmeroApi.h>
#include <bvo/osmero/Project.h>
#include <vornik/Filesystem.h>
#include <vornik/InMemorySettings.h>
#include <vornik/Logger.h>

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QScriptContext>
#include <QScriptEngine>
#include <QSettings>

#include <cerrno>

namespace bvo {
namespace osmero {

ScriptConfigurationFile::ScriptConfigurationFile(const QString& path, const bvo::ConfinedFilesystem& files,
                                                 bvo::FilesystemOptionsFlags ownership)
    : m_path(QFileInfo(path).absoluteFilePath()), m_files(files), m_ownership(ownership)
{
    const bool propertyList = path.endsWith(QLatin1String(".plist"));
    const QString copy =
        m_copyFolder.filePath(propertyList ? QStringLiteral("copy.plist") : QStringLiteral("copy.ini"));
    QByteArray content;
    bool readable = m_copyFolder.isValid() && load(propertyList, &content);
    // QSettings would allocate what a damaged "@Variant" claims, reading
    // any key of its section: the copy holds such a value as none.
    if (readable && !propertyList && !content.isNull())
        content = bvo::InMemorySettings(content).contentForQSettings();
    if (readable && !content.isNull()) {
        QFile file(copy);
        readable = file.open(QIODevice::WriteOnly) && file.write(content) == content.size() && file.flush();
    }
    m_settings.reset(new QSettings(copy, propertyList ? XmlPropertyListFormat::format() : QSettings::IniFormat));
    m_settings->sync();
    // An INI line the reader does not take (a "# note", a lone word) is a
    // format error, yet the file reads: what a script sets is written, and
    // the line goes as Qt's writer drops it. A property list was checked
    // whole above.
    m_readOnly = !readable || m_settings->status() == QSettings::AccessError
                 || (propertyList && m_settings->status() != QSettings::NoError);
}

ScriptConfigurationFile::~ScriptConfigurationFile()
{
    if (m_readOnly || !m_changed)
        return;
    m_settings->sync();
    QFile copy(m_settings->fileName());
    QByteArray content;
    if (copy.open(QIODevice::ReadOnly))
        content = copy.readAll();
    // The settings keep their first error: after a format error, a copy
    // that still holds a line the reader does not take was not written.
    const QSettings::Status status = m_settings->status();
    if (copy.error() != QFile::NoError || status == QSettings::AccessError
        || (status == QSettings::FormatError && !bvo::InMemorySettings(content).tookEveryLine())) {
        BV_LOG(4, QStringLiteral("Can not write %1: the changed settings could not be written to %2")
                      .arg(m_path, QDir::toNativeSeparators(copy.fileName())));
        return;
    }
    if (!m_files.saveContent(content, m_path, bvo::Filesystem::Overwrite | m_ownership))
        BV_LOG(4, QStringLiteral("Can not write %1: %2").arg(m_path, bvo::Filesystem::lastError()));
}

bool ScriptConfigurationFile::load(bool propertyList, QByteArray* content) const
{
    if (!m_files.read(m_path, MaxSize, content)) {
        if (bvo::Filesystem::lastErrorNumber() == ENOENT) {
            *content = QByteArray();
            return true;
        }
        BV_LOG(4, QStringLiteral("Configuration file refused: ") + bvo::Filesystem::lastError());
        return false;
    }
    if (content->isNull())
        *content = QByteArray("");
    // An empty file holds no settings, whatever its format.
    if (!propertyList || content->isEmpty())
        return true;
    // Refused here, by its own name: the settings read the copy.
    QBuffer buffer(content);
    buffer.open(QIODevice::ReadOnly);
    QSettings::SettingsMap map;
    QString error;
    if (XmlPropertyListFormat::read(buffer, map, error))
        return true;
    BV_LOG(4, QStringLiteral("Property list %1 refused: %2").arg(m_path, error));
    return false;
}

QVariant ScriptConfigurationFile::value(const QString& key) const
{
    return m_settings->value(key);
}

void ScriptConfigurationFile::setValue(const QString& key, const QVariant& value)
{
    if (m_readOnly)
        return;
    m_settings->setValue(key, value);
    m_changed = true;
}

QScriptValue ScriptConfigurationFileConstructor(QScriptContext* context, QScriptEngine* engine)
{
    // A path in the game is reached from its folder.
    OsmeroApi* api = ScriptEngine::apiOf(engine);
    const QSharedPointer<Project> project = api ? api->project() : QSharedPointer<Project>();
    auto* file = new ScriptConfigurationFile(context->argument(0).toString(),
                                             project ? project->files() : bvo::ConfinedFilesystem(),
                                             ScriptEngine::rightsOf(engine).ownership());
    return engine->newQObject(file, QScriptEngine::ScriptOwnership);
}

} // namespace osmero
} // namespace bvo
