#include <vornik/CleanEnvironment.h>

#include <vornik/UserRights.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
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

void CleanEnvironment::apply(const QProcessEnvironment& environment)
{
    // The names as bytes: one that is no text in this locale goes too.
    QList<QByteArray> names;
    for (char** entry = environ; entry && *entry; ++entry) {
        const QByteArray variable(*entry);
        const int equals = variable.indexOf('=');
        if (equals > 0)
            names << variable.left(equals);
    }
    for (const QByteArray& name : names) {
        if (!environment.contains(QFile::decodeName(name)) || QFile::encodeName(QFile::decodeName(name)) != name)
            qunsetenv(name.constData());
    }
    for (const QString& name : environment.keys())
        qputenv(QFile::encodeName(name).constData(), QFile::encodeName(environment.value(name)));
}

} // namespace bvo
