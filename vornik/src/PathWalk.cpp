/*
 * Resolves a path one name at a time, so that each symbolic link is seen, checked against a rule
 * and followed here instead of by the kernel. The constructors open the start and run the walk,
 * which keeps a stack of open folders, a queue of names still to enter and a record of the steps
 * taken. Each way out passes through stopAt, which sets the result that the reason and the end
 * path are later built from. A walk from "/" resolves as the system does; one from a given folder
 * must stay at or below it.
 */
#include <vornik/PathWalk.h>

#include <vornik/DiskName.h>

#include <cerrno>
#include <climits>
#include <cstring>

#include <fcntl.h>
#include <unistd.h>

namespace bvo {

namespace {

QList<QByteArray> namesOf(const QByteArray& path)
{
    // Empty parts are dropped: "/a//b/" gives "a" and "b".
    QList<QByteArray> names;
    for (const QByteArray& name : path.split('/')) {
        if (!name.isEmpty())
            names << name;
    }
    return names;
}

QByteArray joined(const QByteArray& folder, const QByteArray& name)
{
    return folder.endsWith('/') ? folder + name : folder + '/' + name;
}

// A path that ends with "/" names a folder, as the system takes it: a link
// there is followed and anything else is no folder.
PathWalk::LastName lastFor(const QByteArray& path, PathWalk::LastName last)
{
    return path.endsWith('/') && !namesOf(path).isEmpty() ? PathWalk::FolderLast : last;
}

} // namespace

PathWalk::PathWalk(const QByteArray& path, const LinkRule& rule, LastName last, Making making)
    : m_rule(rule), m_given(path)
{
    if (!path.startsWith('/')) {
        stopAt(Failed, EINVAL, path);
        return;
    }
    if (begin(Descriptor(::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC)), QByteArrayLiteral("/")))
        walk(namesOf(path), lastFor(path, last), making);
}

PathWalk::PathWalk(int start, const QByteArray& startPath, const QByteArray& below, const LinkRule& rule,
                   LastName last, Making making)
    : m_rule(rule), m_given(below.isEmpty() ? startPath : joined(startPath, below)), m_fromRoot(false)
{
    // The walk gets a duplicate, so the caller's descriptor stays the caller's to close.
    if (begin(Descriptor(::fcntl(start, F_DUPFD_CLOEXEC, 0)), startPath))
        walk(namesOf(below), lastFor(below, last), making);
}

bool PathWalk::isAtOrBelow(const QByteArray& path, const QByteArray& folder)
{
    // The "/" after the folder is what keeps "/ab" from counting as below "/a". The index is in
    // range: a path that starts with the folder and is not equal to it is longer.
    return folder == "/" || path == folder || (path.startsWith(folder) && path.at(folder.size()) == '/');
}

bool PathWalk::isAtOrBelow(const QString& path, const QString& folder)
{
    return folder == QLatin1String("/") || path == folder
           || (path.startsWith(folder) && path.at(folder.size()) == QLatin1Char('/'));
}

bool PathWalk::begin(Descriptor start, const QByteArray& startPath)
{
    m_startPath = startPath;
    m_here = startPath;
    m_stoppedAt = startPath;
    Step step;
    step.path = startPath;
    step.written = m_fromRoot ? QByteArrayLiteral("/") : QByteArray();
    if (!start.isValid() || ::fstat(start.get(), &step.status) != 0)
        return stopAt(Failed, errno, startPath);
    m_steps << step;
    // The bottom of the stack is the start. The walk relies on it being there: ".." pops only what
    // lies above it, and a restart cuts the stack back to it.
    m_stack.push_back({QByteArray(), std::move(start), step.status});
    return true;
}

void PathWalk::walk(QList<QByteArray> pending, LastName last, Making making)
{
    // Both counts run over the whole walk, not per name, so links that lead to each other come to
    // an end.
    int links = 0;
    int retries = 0;
    QByteArray made; // the name just made, entered next
    // The names of the path as given are the last ones pending; those of
    // links' targets come before them.
    int given = pending.size();
    while (!pending.isEmpty()) {
        // True only when the next name is one of the path as given. For "a/b" where "a" links to
        // "x/y", the queue goes from [a, b] to [x, y, b]; given is 1 by then, so "x" and "y" add
        // nothing and "b" makes m_written "/a/b". A name put back after make is not added twice
        // either.
        if (pending.size() == given) {
            --given;
            m_written += '/' + pending.first();
        }
        const QByteArray name = pending.takeFirst();
        const bool isLast = pending.isEmpty();
        if (name == ".")
            continue;
        if (name == "..") {
            if (m_stack.size() > 1) {
                // Links are never pushed, so the entry below is the real parent folder. Back at
                // the bottom the start path is taken whole, since cutting the last name off "/a"
                // would leave an empty path.
                m_stack.pop_back();
                m_here = m_stack.size() > 1 ? m_here.left(m_here.lastIndexOf('/')) : m_startPath;
            } else if (!m_fromRoot) {
                // At the root ".." stays where it is, as in the system; below a given folder it
                // would leave the start, so the walk stops.
                stopAt(Outside, EXDEV, m_here);
                return;
            }
            recordHere();
            continue;
        }
        m_name = name;
        const bool folderNeeded = !isLast || last == FolderLast;
        // O_PATH needs no read permission on the entry, and with O_NOFOLLOW it opens a link
        // itself. The later fstat, readlinkat and openat calls then work on this very object,
        // whatever happens to the name meanwhile.
        Descriptor entry(::openat(here(), name.constData(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
        if (!entry.isValid()) {
            const int error = errno;
            if (error == ENOENT && folderNeeded && making != FindOnly) {
                // Below 0 make has already recorded the stop. Otherwise the name goes back to the
                // front and is opened like any other, so a link that appeared there meanwhile is
                // still put to the rule.
                const int outcome = make(name, making, &retries);
                if (outcome < 0)
                    return;
                made = outcome > 0 ? name : QByteArray();
                pending.prepend(name);
                continue;
            }
            if (error == ENOENT) {
                // The list starts with the name that is missing; endPath counts on that and joins
                // it to m_here.
                m_missing = QList<QByteArray>{name} + pending;
                stopAt(Missing, ENOENT, pathOf(name));
                return;
            }
            m_missing = QList<QByteArray>{name} + pending;
            stopAt(Failed, error, pathOf(name));
            return;
        }
        Step step;
        step.path = pathOf(name);
        step.written = m_written;
        step.made = made == name;
        made.clear();
        if (::fstat(entry.get(), &step.status) != 0) {
            stopAt(Failed, errno, step.path);
            return;
        }
        if (S_ISLNK(step.status.st_mode) && !(isLast && last == KeepLast)) {
            if (!follow(entry.get(), &step, &pending, &links))
                return;
            // The names of the target stand for the link's in the path as
            // given: a stop there is named by the link.
            continue;
        }
        m_steps << step;
        // With FolderLast a last name that is no folder falls through to the ENOTDIR stop below.
        if (isLast && !(last == FolderLast && !S_ISDIR(step.status.st_mode))) {
            // The entry reached is not pushed: the top of the stack stays the folder that holds
            // it, which takeFolder hands out.
            m_entry = std::move(entry);
            stopAt(Reached, 0, step.path);
            return;
        }
        if (!S_ISDIR(step.status.st_mode)) {
            // Only the names after this one, as m_stoppedAt already ends with it.
            m_missing = pending;
            stopAt(NotAFolder, ENOTDIR, step.path);
            return;
        }
        m_stack.push_back({name, std::move(entry), step.status});
        m_here = step.path;
    }
    // A path of no name: the start itself.
    m_name.clear();
    // A path that ends in "." or ".." comes here too, as "a/.." does. The folder stays on the
    // stack, so the entry gets a descriptor of its own.
    m_entry = Descriptor(::fcntl(here(), F_DUPFD_CLOEXEC, 0));
    stopAt(m_entry.isValid() ? Reached : Failed, m_entry.isValid() ? 0 : errno, m_here);
}

// Returns 1 when the folder was made, 0 when something is there by now and should be opened, and
// -1 once the stop is recorded.
int PathWalk::make(const QByteArray& name, Making making, int* retries)
{
    // Made by someone else meanwhile: entered as it is, a few times.
    if (::mkdirat(here(), name.constData(), 0777) != 0) {
        // The first seven collisions in a walk are tried again; the eighth stops it with EEXIST.
        if (errno == EEXIST && ++*retries < 8)
            return 0;
        stopAt(Failed, errno, pathOf(name));
        return -1;
    }
    if (making != MakeInheritingOwners)
        return 1;
    const struct stat& above = m_stack.back().status;
    // fchown does not take an O_PATH descriptor, so the new folder is opened once more for
    // reading. When this or the change of owner fails, the folder made stays on the disk.
    const Descriptor folder(::openat(here(), name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!folder.isValid() || ::fchown(folder.get(), above.st_uid, above.st_gid) != 0) {
        stopAt(Failed, errno, pathOf(name));
        return -1;
    }
    return 1;
}

bool PathWalk::follow(int link, Step* step, QList<QByteArray>* pending, int* links)
{
    // Recorded before any check, so a link that is refused also shows among the steps.
    m_steps << *step;
    m_name = step->path.mid(step->path.lastIndexOf('/') + 1);
    const QString refusal = m_rule.refusal(step->status, m_stack.back().status);
    if (!refusal.isEmpty()) {
        m_refusal = refusal;
        return stopAt(Refused, EPERM, step->path);
    }
    if (++*links > MaxLinks)
        return stopAt(TooManyLinks, ELOOP, step->path);
    QByteArray target(PATH_MAX, '\0');
    // The empty name makes readlinkat read the link the descriptor holds. It adds no NUL and cuts
    // a long target without an error, so a length that fills the buffer counts as too long.
    const ssize_t length = ::readlinkat(link, "", target.data(), size_t(target.size()));
    if (length <= 0 || length >= target.size())
        return stopAt(Failed, length < 0 ? errno : length == 0 ? ENOENT : ENAMETOOLONG, step->path);
    target.truncate(int(length));
    m_steps.last().target = target;
    m_followed = true;
    // One rule for an absolute target and a relative one: a walk stays at
    // or below its start, and the link that would take it out is named.
    // Followed by its bytes: read as text, a name that is not UTF-8 would
    // lead to another.
    const bool absolute = target.startsWith('/');
    // With the start "/s" and the link in "/s/a", "../b" gives "/s/b" and passes, while "../../b"
    // gives "/b" and stops the walk. From the root every target passes.
    const QByteArray where = cleaned(absolute ? target : m_here + '/' + target);
    if (!isAtOrBelow(where, m_startPath)) {
        m_leadsTo = where;
        return stopAt(Outside, EXDEV, step->path);
    }
    const QList<QByteArray> names = namesOf(target);
    if (m_fromRoot) {
        // As the system resolves it.
        if (absolute)
            restartAtStart();
        *pending = names + *pending;
        return true;
    }
    if (absolute || names.contains("..")) {
        // Below a folder, the place the target names, walked from the
        // start: a ".." would climb above the start on its way back in.
        restartAtStart();
        *pending = namesOf(where.mid(m_startPath.size())) + *pending;
        return true;
    }
    *pending = names + *pending;
    return true;
}

// Notes a return to a folder that is already open, with the status read when it was entered.
void PathWalk::recordHere()
{
    Step step;
    step.path = m_here;
    step.written = m_written;
    step.status = m_stack.back().status;
    m_steps << step;
}

void PathWalk::restartAtStart()
{
    m_stack.resize(1);
    m_here = m_startPath;
    recordHere();
}

// Returns false for Reached as well, so that callers can stop and return in one statement.
bool PathWalk::stopAt(Stop stop, int error, const QByteArray& path)
{
    m_stop = stop;
    m_error = error;
    m_stoppedAt = path;
    m_writtenAt = m_written.isEmpty() && m_fromRoot ? QByteArrayLiteral("/") : m_written;
    return false;
}

QByteArray PathWalk::pathOf(const QByteArray& name) const
{
    return joined(m_here, name);
}

// Hands over the folder on top and empties the stack, so a second call gets an empty Descriptor.
// After "/a/b" is reached this is "a", with "/" as the one above and "a" as its name there. At the
// start itself the two outputs are left untouched.
Descriptor PathWalk::takeFolder(Descriptor* above, QByteArray* nameAbove)
{
    if (m_stack.empty())
        return Descriptor();
    if (above && nameAbove && m_stack.size() > 1) {
        *above = std::move(m_stack[m_stack.size() - 2].descriptor);
        *nameAbove = m_stack.back().name;
    }
    Descriptor folder = std::move(m_stack.back().descriptor);
    m_stack.clear();
    return folder;
}

Descriptor PathWalk::readable(int folder)
{
    // An O_PATH descriptor cannot be listed; opening "." through it gives one that can.
    return Descriptor(::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
}

QString PathWalk::reason() const
{
    const QString path = DiskName::text(m_stoppedAt);
    switch (m_stop) {
    case Reached:
        return QString();
    case Refused:
        return path + QLatin1Char(' ') + m_refusal;
    case Outside:
        // m_leadsTo is set only by a link that leads out; when it is empty, a ".." in the path
        // did.
        return m_leadsTo.isEmpty()
                   ? QStringLiteral("%1: .. leads above %2").arg(path, DiskName::text(m_startPath))
                   : leadsOutside(path, DiskName::text(m_startPath), DiskName::text(m_leadsTo));
    case TooManyLinks:
        return tooManyLinks(DiskName::text(m_given));
    default:
        return QStringLiteral("%1: %2").arg(path, QString::fromLocal8Bit(std::strerror(m_error)));
    }
}

QString PathWalk::leadsOutside(const QString& link, const QString& folder, const QString& target)
{
    return QStringLiteral("the symbolic link \"%1\" leads outside \"%2\" (to \"%3\")").arg(link, folder, target);
}

QString PathWalk::tooManyLinks(const QString& path)
{
    return QStringLiteral("too many symbolic links on the way to \"%1\"").arg(path);
}

// The path the walk ended at or would have ended at, with the names not entered added as text. It
// is empty for a link refused, one leading outside or one too many.
QByteArray PathWalk::endPath() const
{
    switch (m_stop) {
    case Reached:
        return m_stoppedAt;
    case Missing:
        return cleaned(m_here + '/' + m_missing.join('/'));
    case NotAFolder:
        return cleaned(m_stoppedAt + '/' + m_missing.join('/'));
    // The list is filled only when opening a name failed; after a failed fstat, mkdirat or
    // readlinkat it is empty, and so is the result.
    case Failed:
        // A name that could not be opened, taken as written.
        return m_missing.isEmpty() ? QByteArray() : cleaned(m_here + '/' + m_missing.join('/'));
    default:
        return QByteArray();
    }
}

QByteArray PathWalk::cleaned(const QByteArray& path)
{
    QList<QByteArray> names;
    for (const QByteArray& name : path.split('/')) {
        if (name == "..") {
            // A ".." with nothing before it is dropped: "/../a" becomes "/a".
            if (!names.isEmpty())
                names.removeLast();
        } else if (!name.isEmpty() && name != ".") {
            names << name;
        }
    }
    return '/' + names.join('/');
}

} // namespace bvo
