#pragma once

#include <bvo/osmero/Component.h>
#include <bvo/osmero/OsmeroExport.h>
#include <bvo/osmero/ProjectNodeInfoLight.h>
#include <bvo/osmero/ProjectTree.h>
#include <bvo/osmero/RunRights.h>
#include <vornik/ConfinedFilesystem.h>
#include <vornik/VersionNumber.h>

#include <QDir>
#include <QFlags>
#include <QFuture>
#include <QHash>
#include <QList>
#include <QMap>
#include <QMutex>
#include <QObject>
#include <QSet>
#include <QSharedPointer>
#include <QString>
#include <QStringList>
#include <QVariant>

namespace bvo {
namespace osmero {

class ElevatedOperationsManager;
class OsmeroApi;
class UpdateMarker;

// An installed project: name, system, components, tree of installed files,
// directories, settings, state flags and what the last disk scan found.
class OSMERO_EXPORT Project : public QObject
{
    Q_OBJECT

public:
    enum ProjectStateFlag {
        Invalid = 0,
        Installed = 1,
        FirstUpdateCompleted = 2,
        Uninstalled = 4,
        NeedUpdate = 16,
        UpToDate = 32,
        Corrupted = 64,
        UnknownDiskState = 128
    };
    Q_ENUM(ProjectStateFlag)
    Q_DECLARE_FLAGS(ProjectState, ProjectStateFlag)

    enum OperatingSystem { Windows = 1, Linux = 2, MacOsX = 4 };

    Project();
    // Takes the system, components, tree (sharing its nodes), project
    // directory with its files and rights, and stored flags; nothing else.
    Project(const Project& other);
    ~Project() override;

    QString name() const { return m_name; }
    int installedOs() const { return m_installedOs; }
    void setInstalledOs(int os) { m_installedOs = os; }
    ProjectTree& tree() { return m_tree; }
    const ProjectTree& tree() const { return m_tree; }
    QDir projectDirectory() const { return m_projectDirectory; }
    QDir cacheDirectory() const { return m_cacheDirectory; }
    void setCacheDirectory(const QDir& directory) { m_cacheDirectory = directory; }
    QDir systemDirectory() const;
    // What writes into the game goes through: the project directory and the
    // one that holds it (for the entries beside it), each known by the
    // descriptor its first use opened, shared with the project's copies.
    const bvo::ConfinedFilesystem& files() const { return *m_files; }
    // The project directory as the load opened it: what decides whose the
    // folder that holds it is (RunRights::acceptsFolderBeside).
    const bvo::OpenedFolder& folder() const { return m_folder; }
    // Whose rights the run that loaded the project has and whose game it
    // is: what the project's files are written and read by.
    const RunRights& rights() const { return m_rights; }

    // A project is valid once the system it was installed for is known.
    bool isValid() const { return m_installedOs != 0; }

    QVariant setting(const QString& key, const QVariant& defaultValue = QVariant()) const;
    void setSetting(const QString& key, const QVariant& value);
    QMap<QString, QVariant> settings() const { return m_settings; }

    void setState(ProjectStateFlag flag, bool on);
    ProjectState storedState() const { return m_state; }
    // The flags as the project's settings file holds them: as loaded, then
    // as last saved.
    ProjectState savedState() const { return m_savedState; }

    // Writes the tree and, only when that worked, the settings. On failure
    // *reason, when given, names the file and why.
    bool save(ElevatedOperationsManager* manager, QString* reason = nullptr) const;
    bool saveSettings(ElevatedOperationsManager* manager) const;

    // True when the process can not write the project directory (cached),
    // or whenever BV_INSTALL_AS_ROOT is set in the process environment.
    bool installedAsRoot() const;
    // True when the project directory (its nearest existing parent while it
    // is missing) is this process's user's own and only its mode keeps them
    // from writing there: they may give themselves the right, and no
    // administrator is needed.
    bool closedToItsOwner() const;

    QList<Component> components() const;
    Component componentByName(const QByteArray& name) const;
    bool isEnabled(const Component& component) const;
    bool activateComponent(const Component& component, bool activate);
    void addComponent(const Component& component);
    void removeComponent(const Component& component);
    void updateComponentsState();

    // Versions found in the tree (extra nodes aside; without a file, the
    // version a completed update marked its root with), and that of an
    // update left unfinished; the project's version is the smallest, and
    // none while an install is left unfinished.
    QSet<bvo::VersionNumber> versions() const;
    bvo::VersionNumber version() const;
    bool isConsistent() const;
    // An update or install began and did not complete: its marker is there.
    bool hasInterruptedUpdate() const;
    // The version that update was bringing; null when its marker does not
    // say, or there is none.
    bvo::VersionNumber interruptedTarget() const;

    // Loads the project's settings and tree again from its directory, as
    // another run left them; false, nothing changed, when that fails.
    bool reload(const OsmeroApi& api);
    // Whether another run changed the project on disk (tree, node journal,
    // update marker) since this object loaded it or saw it last.
    bool changedOnDisk() const;
    // What is on disk now is what this object knows of; its own saves do
    // this too.
    void rememberDiskState() const;

    void loadDiskContent() const;
    // The same scan on another thread: whatever reads what it finds
    // (diskContent(), state()) waits for it, and a run goes on with what
    // needs no disk content meanwhile.
    void scanDiskInBackground();
    const QHash<QString, ProjectNodeInfoLight>& diskContent() const;
    void invalidateDiskCache();
    bool isCorrupted() const;
    QStringList corruptedFiles() const;
    bool hasNewComponentToUpdate() const;
    ProjectState state() const;

    Q_INVOKABLE void addExtraNode(const QString& path);
    Q_INVOKABLE void removeExtraNode(const QString& path);

private:
    friend Project* bv_load_project(OsmeroApi api, const QString& name, QDir directory, const QDir& cacheDirectory,
                                    bool create, const RunRights& decided);

    bool matchesDisk(const ProjectNode* node, const QString& pathOnDisk) const;
    // The entries kept beside the project (below a top-level ".."), for a
    // scan that must not read the tree.
    QStringList besidePaths() const;
    // Takes the background scan's findings, when one runs, once it ends.
    void takeBackgroundScan() const;
    void keepScan(const QHash<QString, ProjectNodeInfoLight>& content) const;
    UpdateMarker marker() const;

    QString m_name;
    int m_installedOs = 0;
    QList<Component> m_components;
    ProjectTree m_tree;
    QDir m_projectDirectory{QString()};
    QSharedPointer<const bvo::ConfinedFilesystem> m_files = QSharedPointer<const bvo::ConfinedFilesystem>::create();
    bvo::OpenedFolder m_folder;
    RunRights m_rights;
    QDir m_cacheDirectory{QDir::tempPath()};
    QMap<QString, QVariant> m_settings;
    // Caches, not saved: the disk scan, the root-installation answer (-1
    // not yet known) and UnknownDiskState.
    mutable QHash<QString, ProjectNodeInfoLight> m_diskContent;
    mutable QFuture<QHash<QString, ProjectNodeInfoLight>> m_backgroundScan;
    mutable qint8 m_installedAsRoot = -1;
    mutable QByteArray m_diskStamp; // see changedOnDisk()
    mutable ProjectState m_state{UnknownDiskState};
    mutable ProjectState m_savedState;
    mutable QMutex m_mutex; // guards m_components
};

} // namespace osmero
} // namespace bvo

Q_DECLARE_OPERATORS_FOR_FLAGS(bvo::osmero::Project::ProjectState)
