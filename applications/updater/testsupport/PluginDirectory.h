#pragma once

#include <QByteArray>
#include <QString>
#include <QTemporaryDir>

// A private plug-in directory for one test: descriptors written from text,
// each beside its own copy of a built plug-in library, so that every plug-in
// is a library of its own (with its own instance) and every test starts
// from fresh ones.
//
//   PluginDirectory plugins;
//   plugins.addPlugin("A", "depends = [\"B\"]");               // a RecordingPlugin
//   plugins.addPlugin("W", "mandatory = true", mainWindowLibrary); // a real plug-in
//   manager.setPluginPath(plugins.path());
class PluginDirectory
{
public:
    PluginDirectory();

    QString path() const { return m_dir.path(); }

    // Writes "<name>.updaterplugin" holding `name = "<name>"` and the given
    // descriptor lines, and copies library (a path, or the name of a test
    // plug-in built for these tests) to "lib<name>.so". An empty library
    // leaves the plug-in without one.
    bool addPlugin(const QString& name, const QByteArray& descriptor = QByteArray(),
                   const QString& library = QStringLiteral("RecordingPlugin"));
    // Writes a descriptor file exactly as given.
    bool addDescriptor(const QString& fileName, const QByteArray& text);

    // The built test plug-in of that name ("RecordingPlugin", "OverloadPlugin").
    static QString testPlugin(const QString& name);

private:
    QTemporaryDir m_dir;
};
