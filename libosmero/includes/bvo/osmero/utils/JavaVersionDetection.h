#pragma once

#include <bvo/osmero/OsmeroExport.h>

#include <QList>
#include <QString>
#include <QStringList>

namespace bvo {
namespace osmero {

// Finds the Java runtimes named by the environment (JAVA_HOME, then each
// PATH entry) and asks each one its version, VM kind and data model. Every
// probe blocks the calling thread, at most 30 s a run.
class OSMERO_EXPORT JavaVersionDetection
{
public:
    struct JavaVersion
    {
        QString path;       // the probed executable; null when nothing usable was found
        QString version;    // "_" turned into "."
        bool isServer = false;
        bool isDefault = false; // the first runtime a detection found
        QString arch;       // "x86", "amd64", or empty when the probe gave no answer

        bool isNull() const { return path.isNull(); }
    };

    // Probes every candidate at once.
    JavaVersionDetection();

    QList<JavaVersion> versions() const;
    // The default runtime, or a null one when none was found.
    JavaVersion defaultVersion() const;

    // The candidate executables: $JAVA_HOME/bin/java, then "java" in each
    // non-empty PATH entry (an empty entry does not stand for the working
    // directory). Missing files and duplicates stay in the list.
    static QStringList java_paths();
    // Probes one executable; null when it is missing, cannot run, or does
    // not answer like a Java runtime.
    static JavaVersion fromPath(const QString& path);

    // The options that the runtime at javaPath accepts, ready to pass as
    // separate arguments: an element "a##b" stands for the two arguments a
    // and b. A runtime that accepts -XX:+IgnoreUnrecognizedVMOptions gets
    // that option first and every other option unchecked; otherwise each
    // option is tried on its own and a refused one is dropped (logged at
    // level 4). A runtime that cannot be started supports no option.
    static QStringList filterOutUnsupportedOptions(const QString& javaPath, const QStringList& options);
    // The same, each probe started through `starter`: a program and its
    // options that start the program after them with the arguments after
    // that (a runtime in a game of another user's runs with that user's
    // rights); empty, the probes start directly.
    static QStringList filterOutUnsupportedOptions(const QString& javaPath, const QStringList& options,
                                                   const QStringList& starter);

private:
    void detectVersions();

    QList<JavaVersion> m_versions;
};

} // namespace osmero
} // namespace bvo
