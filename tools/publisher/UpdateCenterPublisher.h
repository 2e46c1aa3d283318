#pragma once

#include <vornik/VersionNumber.h>

#include <QByteArray>
#include <QDir>
#include <QList>
#include <QMap>
#include <QString>
#include <QUrl>

namespace bvo {
namespace osmero {

// Writes a complete update center for one project from directories that
// each hold one version of the game: the repositories, the state file, the
// update list (snappy and plain), a tree file per version, and for every
// patch (from 0 to each version, from each version to the next) its archive
// of pack header files and the packs' data files. Everything is written in
// a temporary directory beside the output, which replaces the output only
// once complete.
class UpdateCenterPublisher
{
public:
    struct Options
    {
        QString project;
        QString output;
        QUrl url;                                     // where the output is served
        QByteArray component = "main";
        bvo::VersionNumber treeFormat{"2.0"};
        quint64 maxPackSize = 64 * 1024 * 1024;
        // The versions the state file offers as final; empty: every one.
        QList<bvo::VersionNumber> finals;
    };

    explicit UpdateCenterPublisher(const Options& options);

    // A version of the game and the directory holding it.
    void addVersion(const bvo::VersionNumber& version, const QString& directory);

    // False, with errorString(), when something could not be read or
    // written; the output is then left as it was.
    bool publish();
    QString errorString() const { return m_error; }

private:
    struct FileEntry
    {
        QString diskPath;
        QByteArray md5;
        quint32 crc32 = 0;
        quint32 size = 0;
        bool executable = false;
    };
    struct VersionContent
    {
        QString directory;
        QMap<QString, FileEntry> files; // tree path -> file
        QStringList directories;        // tree paths of directories
    };
    struct PublishedPatch
    {
        bvo::VersionNumber origin;
        bvo::VersionNumber destination;
        quint32 crc32 = 0;
        quint64 size = 0;
        QString mirror;
    };

    bool fail(const QString& message);
    bool scan(VersionContent& content);
    bool writeTree(const bvo::VersionNumber& version, const VersionContent& content, const QDir& root,
                   QByteArray& treeFile);
    bool writePatch(const VersionContent* origin, const VersionContent& destination, PublishedPatch& patch,
                    const QDir& root, const QDir& work);
    bool writeDocuments(const QDir& root, const QMap<bvo::VersionNumber, QByteArray>& trees,
                        const QList<PublishedPatch>& patches);
    // Reads every document of the staged center back; false when one does
    // not read as written.
    bool readBack(const QDir& root);
    bool replaceOutput(const QString& staging);
    // The published versions the state file lists, ascending.
    QList<bvo::VersionNumber> finalVersions() const;

    Options m_options;
    QMap<bvo::VersionNumber, VersionContent> m_versions;
    QString m_error;
};

} // namespace osmero
} // namespace bvo
