/*
 * Resolves what an update center offers from its root URL. Project areas are only addressed here,
 * while the repository list is downloaded, parsed and turned into objects by
 * Repository::fromDescription() in one call. Both go through the same API object, which also
 * receives the error when the download times out.
 */
#include <bvo/osmero/UpdateCenter.h>

#include <bvo/osmero/NetworkAccessManager.h>
#include <bvo/osmero/Project.h>
#include <bvo/osmero/RemoteProject.h>
#include <vornik/Json.h>
#include <vornik/Path.h>

namespace bvo {
namespace osmero {

UpdateCenter::UpdateCenter(const QUrl& root, const OsmeroApi& api) : m_api(api), m_root(root)
{
}

RemoteProject* UpdateCenter::project(QSharedPointer<Project> project) const
{
    // With a project named "demo" this is the root followed by projects/demo.
    const QUrl projectUrl(m_root.toString() / QStringLiteral("projects") / project->name());
    return new RemoteProject(project, m_root, projectUrl, m_api);
}

RepositoryList UpdateCenter::defaultRepositories() const
{
    const QUrl url(m_root.toString() / QStringLiteral("repositories.json"));
    const NetworkAccessManager::HttpData data = m_api.networkManager()->getContent(url);
    if (data.failed) {
        // A center without the list has no repositories of its own; one that
        // says nothing at all is not there, which the run must be told.
        if (data.error == QNetworkReply::TimeoutError)
            m_api.setError(OsmeroError::DownloadError,
                           QStringLiteral("Can not download %1").arg(NetworkAccessManager::loggableUrl(url)),
                           data.cause());
        return {};
    }
    bool ok = false;
    const QVariant document = bvo::bv_json_to_variant(data.content, &ok);
    if (!ok)
        return {};
    RepositoryList repositories;
    // A document that is not an array converts to an empty list, so the loop does not run.
    const QVariantList entries = document.toList();
    for (const QVariant& entry : entries) {
        // A refused entry comes back null and is dropped alone; the others keep their order.
        const QSharedPointer<Repository> repository = Repository::fromDescription(entry.toMap());
        if (repository)
            repositories.append(repository);
    }
    return repositories;
}

} // namespace osmero
} // namespace bvo
