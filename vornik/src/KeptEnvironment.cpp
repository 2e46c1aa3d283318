/*
 * Copies the covered variables of the process environment once, and from then on answers for them
 * from that copy, so that later changes to them go unseen. Until keep() has run, and for other
 * names, reads go to the live environment. One mutex guards the shared copy.
 */
#include <vornik/KeptEnvironment.h>

#include <QMutex>
#include <QMutexLocker>

namespace bvo {

namespace {

const char* const Proxies[] = {"http_proxy", "https_proxy", "ftp_proxy", "all_proxy", "no_proxy"};

struct Kept
{
    QMutex mutex;
    bool kept = false;
    QProcessEnvironment values;
};

Kept& kept()
{
    static Kept instance;
    return instance;
}

} // namespace

bool KeptEnvironment::covers(const QString& name)
{
    if (name.startsWith(QLatin1String("BV_")))
        return true;
    for (const char* proxy : Proxies) {
        if (name == QLatin1String(proxy))
            return true;
    }
    return false;
}

void KeptEnvironment::keep()
{
    Kept& k = kept();
    QMutexLocker locker(&k.mutex);
    // The first call decides: a second one would mix in values changed since.
    if (k.kept)
        return;
    const QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const QString& name : environment.keys()) {
        if (covers(name))
            k.values.insert(name, environment.value(name));
    }
    k.kept = true;
}

bool KeptEnvironment::isKept()
{
    Kept& k = kept();
    QMutexLocker locker(&k.mutex);
    return k.kept;
}

QByteArray KeptEnvironment::value(const char* name)
{
    Kept& k = kept();
    const QString key = QString::fromLatin1(name);
    {
        QMutexLocker locker(&k.mutex);
        // A covered name that was unset when the copy was made reads as empty, even if it has been
        // set since.
        if (k.kept && covers(key))
            return k.values.contains(key) ? k.values.value(key).toLocal8Bit() : QByteArray();
    }
    return qEnvironmentVariableIsSet(name) ? qgetenv(name) : QByteArray();
}

QProcessEnvironment KeptEnvironment::environment()
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    Kept& k = kept();
    QMutexLocker locker(&k.mutex);
    if (!k.kept)
        return environment;
    // insert() below only adds or overwrites, so a covered name set after keep() would stay if it
    // were not removed first.
    for (const QString& name : environment.keys()) {
        if (covers(name))
            environment.remove(name);
    }
    environment.insert(k.values);
    return environment;
}

} // namespace bvo
