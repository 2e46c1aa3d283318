#pragma once

#include <bvo/osmero/_ProjectNodeBase.h>
#include <vornik/ConfinedFilesystem.h>

#include <QByteArray>
#include <QString>

#include <functional>
#include <memory>

struct stat;

namespace bvo {
namespace osmero {

class ElevatedOperationsManager;
class Project;

// The file actions taken in an installation: carried out directly, or by
// the elevated service for an installation that belongs to root. The form
// is chosen once, from the installation; callers take the actions as they
// come and read the reason of a failed one. Paths are absolute. Every
// action may be taken from any thread.
class FileActions
{
public:
    // Gives the service's manager at each action; null when none can be had.
    using ManagerSource = std::function<ElevatedOperationsManager*()>;

    virtual ~FileActions() = default;

    // The elevated form for an installation that belongs to root, the
    // direct one otherwise; both act through `files` where they act
    // themselves, what they write owned as `ownership` gives it
    // (RunRights::ownership()).
    static std::unique_ptr<FileActions> forInstallation(bool asRoot, ManagerSource manager,
                                                        const bvo::ConfinedFilesystem& files,
                                                        bvo::FilesystemOptionsFlags ownership);
    // The same for `project`; without a manager the actions are direct.
    static std::unique_ptr<FileActions> forProject(const Project& project, ElevatedOperationsManager* manager);

    // True for the service's actions. Callers need not ask: each difference
    // between the forms is one of the actions below.
    virtual bool isElevated() const = 0;

    // Where a file that replaces `target` in the installation is written
    // first: `target` itself for the direct form; for the service's,
    // `cached` in our own cache, renamed in afterwards.
    virtual QString stagingPath(const QString& target, const QString& cached) const = 0;
    // Hands an installed file to `removal` (the root's delayed removal),
    // letting the service move it when this process cannot only in the
    // service's form.
    using DelayedRemoval = std::function<bool(const QString& path, bool allowElevation)>;
    virtual bool removeLater(const QString& path, const DelayedRemoval& removal) = 0;
    // Replaces a file this process may own even in root's installation (in
    // its system directory): written by this process through the game's
    // folder, a link at its name replaced and never written through; by the
    // service only when this process may not write there, in the service's
    // form. A link on the way that leads out is refused by both.
    virtual bool writeOwnFirst(const QString& file, const QByteArray& content) = 0;
    // Adds `content` at the end of a file of the system directory (the node
    // journal), made when missing: by this process, as writeOwnFirst()
    // writes; by the service only where this process may not write there.
    virtual bool appendOwnFirst(const QString& file, const QByteArray& content) = 0;
    // Hides a back-up just copied; the service's copy keeps the attributes
    // the service gave it.
    virtual void hideCopy(const QString& path) = 0;

    // Moves a file over whatever lies at `destination`; with `placed`, the
    // status of the file placed (st_mode 0 when it can not be read).
    virtual bool rename(const QString& source, const QString& destination, struct stat* placed = nullptr) = 0;
    // A file or a link, or with `recursive` a whole tree.
    virtual bool remove(const QString& path, bool recursive) = 0;
    virtual bool mkpath(const QString& path) = 0;
    // Replaces the file's content as a whole.
    virtual bool write(const QString& file, const QByteArray& content) = 0;
    // Copies a file or a tree over what lies at `destination`.
    virtual bool copy(const QString& source, const QString& destination) = 0;
    virtual bool setExecutable(const QString& path, bool executable) = 0;
    virtual bool setHidden(const QString& path, bool hidden) = 0;
    // A file just put in place takes the attributes of `flags`.
    virtual void setAttributes(const QString& path, _ProjectNodeBase::FileAttributes flags) = 0;
    // Removes a folder that holds no file at any depth, the folders in it
    // first. Never a file nor a link: a folder that holds one stays, and
    // lastRefusal() says why.
    virtual bool removeEmptyFolder(const QString& folder) = 0;

    // Whether the calling thread's last action was refused for its path:
    // a link on its way that leads out, or the service's refusal.
    virtual bool pathRefused() const = 0;
    // Why the calling thread's last action failed: the path and the
    // system's words for it ("/games/a.bin: Read-only file system"), the
    // service's refusal, or why the service's answer never came; empty when
    // no reason is known.
    virtual QString lastRefusal() const = 0;
};

} // namespace osmero
} // namespace bvo
