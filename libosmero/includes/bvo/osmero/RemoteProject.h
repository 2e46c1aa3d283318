#pragma once

#include <bvo/osmero/Component.h>
#include <bvo/osmero/NextVersionNode.h>
#include <bvo/osmero/OsmeroApi.h>
#include <bvo/osmero/OsmeroExport.h>
#include <vornik/VersionNumber.h>

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QSharedPointer>
#include <QString>
#include <QUrl>
#include <QVariantMap>

#include <functional>

namespace bvo {
namespace osmero {

class Project;

// A project as the update center publishes it: the offered versions and
// components ("updates/state.ici"), every published version with its tree
// and scripts and the patches between versions ("updates/mesh").
class OSMERO_EXPORT RemoteProject
{
public:
    struct Version
    {
        bvo::VersionNumber number;
        bool deprecated = false;
        bool operator<(const Version& other) const { return number < other.number; }
    };

    struct FinalVersion
    {
        bvo::VersionNumber number;
        bool preInstall = false; // the state file's action is not "install"
        NextVersionTree tree;
    };

    struct TreeDescription
    {
        QString path; // relative to the update center root
        quint64 size = 0;
        quint32 crc = 0;
    };

    struct Script
    {
        QString name;
        QString url;             // absolute
        quint32 crc = 0;         // checked against the downloaded script
        QByteArray compression;  // HttpData::uncompress method, empty for none
    };

    // Equal when origin and destination are.
    struct Patch
    {
        bvo::VersionNumber origin;
        bvo::VersionNumber destination;
        bvo::VersionNumber format;
        quint64 size = 0;
        quint32 crc32 = 0;
        QString mirror; // the patch archive of ".ozph" header files
        bool operator==(const Patch& other) const
        {
            return origin == other.origin && destination == other.destination;
        }
    };

    // What to do to reach a version. Without patches or tree it is no
    // update the engine can run.
    struct Update
    {
        bvo::VersionNumber version;
        NextVersionTree tree;
        bool preInstall = false;
        // The chain from the installed version, then the links of the full
        // chain from version 0 that it lacks.
        QList<Patch> patches;
        QMap<QString, Script> scripts;
    };

    RemoteProject(QSharedPointer<Project> project, const QUrl& rootUrl, const QUrl& projectUrl, const OsmeroApi& api);
    RemoteProject(const RemoteProject&) = delete;
    RemoteProject& operator=(const RemoteProject&) = delete;

    QUrl rootUrl() const { return m_rootUrl; }
    QUrl projectUrl() const { return m_projectUrl; }
    QList<Component> components() const { return m_components; }
    QList<FinalVersion> finalVersions() const { return m_finalVersions; }
    QList<Version> versions() const { return m_versions; }
    QList<Patch> patches() const { return m_patches; }
    QMap<bvo::VersionNumber, QList<Script>> scripts() const { return m_scripts; }
    QMap<bvo::VersionNumber, TreeDescription> trees() const { return m_trees; }

    // Formats 1.0 to 2.3, for both documents.
    bool isSupportedFormat(const bvo::VersionNumber& format) const;
    bool isDeprecated(const bvo::VersionNumber& version) const;
    bool isDeprecated() const;

    // Each load replaces what an earlier one read. False after a failure,
    // recorded in the engine (a failed mesh decoding is only logged).
    bool loadState();
    bool loadUpdates();

    // A final version is newer than the installed one.
    bool hasUpdate() const;
    // The newest final version; invalid when the center offers none.
    bvo::VersionNumber newestFinalVersion() const;
    // The version the next update brings the project to: the one an update
    // cut short was bringing while it is still a final version, so that it
    // completes (its scripts included) before the project moves on;
    // otherwise the first final version newer than the installed one, or
    // the installed version when there is none.
    bvo::VersionNumber nextVersion() const;
    Update nextUpdate() const;
    Update update(const bvo::VersionNumber& from, const bvo::VersionNumber& to, bool force) const;
    // The update towards nothing (uninstallation): always the empty Update.
    Update nullUpdate() const;
    // `force` (the whole chain from nothing is listed too) is asked once
    // the tree has arrived: the project's state may wait for its disk scan.
    Update doUpdate(const bvo::VersionNumber& from, const bvo::VersionNumber& to, bool nullUpdate,
                    const std::function<bool()>& force) const;
    // The greedy chain of patches; empty, logged, when there is none.
    QList<Patch> mesh(const bvo::VersionNumber& from, const bvo::VersionNumber& to) const;
    // Downloaded, checked and read; null on any failure.
    NextVersionTree getTree(const bvo::VersionNumber& version) const;

private:
    QUrl projectFile(const QString& path) const;
    // The parts of the update list; the legacy list (mesh.json) names its
    // scripts once, for every final version.
    void readVersions(const QVariantMap& document);
    void readPatches(const QVariantMap& document);
    void readLegacyScripts(const QVariantMap& document);
    // The target of an update cut short, while it is a final version; null
    // otherwise.
    bvo::VersionNumber resumedVersion() const;

    QSharedPointer<Project> m_project;
    QUrl m_rootUrl;
    QUrl m_projectUrl;
    OsmeroApi m_api;
    QList<Version> m_versions;
    QList<FinalVersion> m_finalVersions;
    QList<Component> m_components;
    QList<Patch> m_patches;
    QMap<bvo::VersionNumber, QList<Script>> m_scripts;
    QMap<bvo::VersionNumber, TreeDescription> m_trees;
};

// Origin first, then destination.
OSMERO_EXPORT bool patch_comparator(const RemoteProject::Patch& a, const RemoteProject::Patch& b);

} // namespace osmero
} // namespace bvo
