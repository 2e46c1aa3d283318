#pragma once

#include "UpdateCenterDirectory.h"
#include "VersionFolder.h"

#include <bvo/osmero/ozp/OsmeroPackCreator.h>

#include <vornik/VersionNumber.h>

#include <QByteArray>
#include <QDir>
#include <QList>
#include <QMap>
#include <QString>
#include <QUrl>
#include <QVariantList>

namespace bvo {
namespace osmero {

// Writes a complete update center for one project from directories that
// each hold one version of the game: the repositories, the state file, the
// update list (snappy and plain), a tree file per version, and for every
// patch (from 0 to each version, from each version to the next) its archive
// of pack header files and the packs' data files. Everything is written in
// a temporary directory beside the center and moved in only once complete;
// the center's other projects stay as they are.
class UpdateCenterPublisher
{
public:
    struct Options
    {
        QString project;
        QUrl url;                                     // where the output is served
        QByteArray component = "main";
        bvo::VersionNumber treeFormat{"2.0"};
        quint64 maxPackSize = 64 * 1024 * 1024;        // packed bytes after which a pack closes
        quint64 maxPackDecodedSize = 64 * 1024 * 1024; // decoded bytes after which a pack closes
        // The versions the state file offers as final; empty: every one.
        QList<bvo::VersionNumber> finals;
        QByteArray scriptCompression;                 // empty or "snappy"
        // Tree path -> where Linux installs that file, relative to the game
        // directory ("../" beside it); written by tree format 2.0 only.
        QMap<QString, QString> pathsOnDisk;
        // A changed file this large or larger (before or after) is put in
        // its patch whole.
        quint64 noDeltaFrom = quint64(OsmeroPackCreator::NoDeltaFrom);
    };

    explicit UpdateCenterPublisher(const Options& options);

    // An absolute http or https URL with a host: one the engine can join
    // document paths to.
    static bool isServableUrl(const QUrl& url);

    // A version of the game and the directory holding it.
    void addVersion(const bvo::VersionNumber& version, const QString& directory);
    // The directories of the versions added.
    QStringList versionDirectories() const;

    // The script of one phase ("install", "preupdate", "postupdate",
    // "uninstall", "check") of a version added before; false, with
    // errorString(), for another phase or version.
    bool addScript(const bvo::VersionNumber& version, const QString& phase, const QString& file);
    // Every path of Options::pathsOnDisk is a file of a version added;
    // false, with errorString() naming the first that is not.
    bool checkPathsOnDisk();

    // Publishes the project into `output`, which isApartFrom() the version
    // directories and inspect() accepted. False, with errorString(), when
    // something could not be read or written; the center is then left as it
    // was.
    bool publish(UpdateCenterDirectory& output);
    QString errorString() const { return m_error; }
    // What players will not get as the version folders hold it, one line
    // each, for the console: empty folders, files put in a patch whole
    // for their size.
    QStringList notices() const { return m_notices; }
    // One line on a publication done: project, versions, where, size.
    QString summary(const UpdateCenterDirectory& output) const;

private:
    struct PublishedPatch
    {
        bvo::VersionNumber origin;
        bvo::VersionNumber destination;
        quint32 crc32 = 0;
        quint64 size = 0;
        QString mirror;
    };

    bool fail(const QString& message);
    // Lists every version folder, then reads their files; false naming every
    // entry of every version that can not be published.
    bool readVersions();
    // Notes each topmost folder of the version that holds no file.
    void noteEmptyFolders(const bvo::VersionNumber& version, const VersionFolder& content);
    bool writeTree(const bvo::VersionNumber& version, const VersionFolder& content, const QDir& root,
                   QByteArray& treeFile);
    bool writePatch(const VersionFolder* origin, const VersionFolder& destination, PublishedPatch& patch,
                    const QDir& root, const QDir& work);
    // Writes the version's scripts and returns their entries of the update list.
    bool writeScripts(const bvo::VersionNumber& version, const QDir& root, QVariantList& entries);
    bool writeDocuments(const QDir& root, const QMap<bvo::VersionNumber, QByteArray>& trees,
                        const QList<PublishedPatch>& patches);
    // Reads every document of the staged center back; false when one does
    // not read as written.
    bool readBack(const QDir& root);
    // The published versions the state file lists, ascending.
    QList<bvo::VersionNumber> finalVersions() const;

    Options m_options;
    QMap<bvo::VersionNumber, VersionFolder> m_versions;
    QMap<bvo::VersionNumber, QMap<QString, QString>> m_scripts; // version -> phase -> file
    QString m_error;
    QStringList m_notices;
    quint64 m_publishedBytes = 0; // of the project, repository list included
};

} // namespace osmero
} // namespace bvo
