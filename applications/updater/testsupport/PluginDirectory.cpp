/*
 * Fills a temporary directory with plug-ins, each a descriptor written from text and, unless the
 * library is empty, a copied library.
 */
#include "PluginDirectory.h"

#include "TestFiles.h"

#include <QFile>
#include <QFileInfo>

PluginDirectory::PluginDirectory() = default;

bool PluginDirectory::addPlugin(const QString& name, const QByteArray& descriptor, const QString& library)
{
    const QByteArray text = "name = \"" + name.toUtf8() + "\"\n" + descriptor + "\n";
    if (!addDescriptor(name + QStringLiteral(".updaterplugin"), text))
        return false;
    if (library.isEmpty())
        return true;
    // A slash marks a path; a bare "RecordingPlugin" becomes testplugins/libRecordingPlugin.so
    // below OSMERO_BINARY_DIR.
    const QString source = library.contains(QLatin1Char('/')) ? library : testPlugin(library);
    // QFile::copy does not overwrite, so adding a second library under the same name returns
    // false.
    return QFile::copy(source, m_dir.filePath(QStringLiteral("lib%1.so").arg(name)));
}

bool PluginDirectory::addDescriptor(const QString& fileName, const QByteArray& text)
{
    return writeFile(m_dir.filePath(fileName), text);
}

QString PluginDirectory::testPlugin(const QString& name)
{
    return QStringLiteral("%1/testplugins/lib%2.so").arg(qEnvironmentVariable("OSMERO_BINARY_DIR"), name);
}
