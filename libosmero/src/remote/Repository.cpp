/*
 * Turns update center repository descriptions, as raw JSON or an already parsed map, into shared
 * Repository objects. The JSON overload of load() parses and hands its map to fromDescription(),
 * which converts the fields and calls the other load(), where the root URL is checked before
 * anything is built. A null pointer means that the JSON did not parse or the root was refused, so
 * callers must test the result.
 */
#include <bvo/osmero/Repository.h>

#include <bvo/osmero/NetworkAccessManager.h>
#include <vornik/Json.h>
#include <vornik/Logger.h>
#include <vornik/Path.h>

#include <QMetaEnum>
#include <QVariantMap>

namespace bvo {
namespace osmero {

namespace {

// Key names compared without case, in declaration order; -1 for none.
int methodFromName(const QString& name)
{
    const QMetaEnum methods = QMetaEnum::fromType<Repository::Method>();
    // Gives the enumerator's value, not its index, as the two differ once an enumerator has an
    // explicit value.
    for (int i = 0; i < methods.keyCount(); ++i) {
        if (name.compare(QLatin1String(methods.key(i)), Qt::CaseInsensitive) == 0)
            return methods.value(i);
    }
    return -1;
}

} // namespace

QSharedPointer<Repository> Repository::load(const QUuid& id, Method method, const QUrl& url, quint8& priority,
                                            const QList<FileSignature>& files)
{
    // A description without root is kept: nothing can be fetched from it.
    if (!url.isEmpty() && !NetworkAccessManager::isWebUrl(url)) {
        BV_LOG(5, QStringLiteral("Repository %1 refused: its root %2 is not an http or https URL")
                      .arg(id.toString(), NetworkAccessManager::loggableUrl(url)));
        return QSharedPointer<Repository>();
    }
    QSharedPointer<Repository> repository(new Repository);
    repository->m_id = id;
    repository->m_priority = priority;
    repository->m_files = files;
    repository->m_method = method;
    repository->m_url = url;
    return repository;
}

QSharedPointer<Repository> Repository::load(const QByteArray& json)
{
    bool ok = false;
    const QVariant value = bvo::bv_json_to_variant(json, &ok);
    if (!ok)
        return QSharedPointer<Repository>();
    // JSON that parses but is no object gives an empty map, hence a repository with a null id and
    // no root rather than a null pointer.
    const QVariantMap description = value.toMap();
    // The "files" list is read past: no repository built here carries files.
    return fromDescription(description);
}

QSharedPointer<Repository> Repository::fromDescription(const QVariantMap& description)
{
    const QUuid id(description.value(QStringLiteral("guuid")).toString());
    const int method = methodFromName(description.value(QStringLiteral("method")).toString());
    // The low byte: 300 gives 44.
    quint8 priority = quint8(description.value(QStringLiteral("priority")).toUInt() & 0xFF);
    const QUrl url(description.value(QStringLiteral("rootUrl")).toString());
    // The priority needs a named local because load() takes it by non-const reference.
    return load(id, Method(method), url, priority);
}

QUrl Repository::url(const QString& path) const
{
    return QUrl(m_url.toString() / path);
}

} // namespace osmero
} // namespace bvo
