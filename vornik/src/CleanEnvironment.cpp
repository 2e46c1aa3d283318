#include <vornik/CleanEnvironment.h>

#include <vornik/UserRights.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstdlib>
#include <sys/stat.h>
#include <unistd.h>

namespace bvo {

namespace {

// Debian's login.defs: the PATH of a login of root's and of anyone else's.
const char RootPath[] = "/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin";
const char UserPath[] = "/usr/local/bin:/usr/bin:/bin:/usr/local/games:/usr/games";

const char* const Kept[] = {"TERM", "LANG", "LANGUAGE", "TZ", "DISPLAY", "QT_QPA_PLATFORM"};
const char* const Folders[] = {"TMPDIR",         "XDG_CACHE_HOME", "XDG_DATA_HOME",
                               "XDG_CONFIG_HOME", "XDG_STATE_HOME", "XDG_RUNTIME_DIR"};

// Whether this process may make entries in `path` or, while it is missing,
// in the nearest folder above it that exists.
bool mayWriteIn(const QString& path)
{
    QString at = QDir::cleanPath(path);
    if (!QDir::isAbsolutePath(at))
        return false;
    for (;;) {
        struct stat st;
        const QByteArray name = QFile::encodeName(at);
        if (::stat(name.constData(), &st) == 0)
            return S_ISDIR(st.st_mode) && ::access(name.constData(), W_OK | X_OK) == 0;
        if ((errno != ENOENT && errno != ENOTDIR) || at == QLatin1String("/"))
            return false;
        at = QFileInfo(at).path();
    }
}

} // namespace

QProcessEnvironment CleanEnvironment::of(const UserRights& user, const QProcessEnvironment& current)
{
    QProcessEnvironment clean;
    if (!user.home().isEmpty())
        clean.insert(QStringLiteral("HOME"), user.home());
    clean.insert(QStringLiteral("USER"), user.name());
    clean.insert(QStringLiteral("LOGNAME"), user.name());
    clean.insert(QStringLiteral("SHELL"), user.shell());
    clean.insert(QStringLiteral("PATH"), QString::fromLatin1(user.uid() == 0 ? RootPath : UserPath));
    for (const QString& name : current.keys()) {
        if (name.startsWith(QLatin1String("LC_")))
            clean.insert(name, current.value(name));
    }
    for (const char* name : Kept) {
        if (current.contains(QLatin1String(name)))
            clean.insert(QLatin1String(name), current.value(QLatin1String(name)));
    }
    for (const char* name : Folders) {
        const QString folder = current.value(QLatin1String(name));
        if (current.contains(QLatin1String(name)) && mayWriteIn(folder))
            clean.insert(QLatin1String(name), folder);
    }
    const QString cookie = current.value(QStringLiteral("XAUTHORITY"));
    if (!cookie.isEmpty() && ::access(QFile::encodeName(cookie).constData(), R_OK) == 0)
        clean.insert(QStringLiteral("XAUTHORITY"), cookie);
    return clean;
}

QProcessEnvironment CleanEnvironment::current()
{
    QProcessEnvironment found;
    for (char** entry = environ; entry && *entry; ++entry) {
        const QByteArray variable(*entry);
        const int equals = variable.indexOf('=');
        const QByteArray name = variable.left(equals);
        const QString text = QFile::decodeName(name);
        // A second entry of a name is one that getenv never reads, but a
        // child may: it goes with the rest.
        if (equals <= 0 || QFile::encodeName(text) != name || found.contains(text))
            continue;
        found.insert(text, QFile::decodeName(variable.mid(equals + 1)));
    }
    return found;
}

void CleanEnvironment::apply(const QProcessEnvironment& environment)
{
    // Emptied whole, entries without a name or "=" and second entries of a
    // name included: setenv and unsetenv only see well-formed ones.
    ::clearenv();
    for (const QString& name : environment.keys()) {
        const QByteArray bytes = QFile::encodeName(name);
        if (!bytes.isEmpty() && !bytes.contains('='))
            ::setenv(bytes.constData(), QFile::encodeName(environment.value(name)).constData(), 1);
    }
}

} // namespace bvo
