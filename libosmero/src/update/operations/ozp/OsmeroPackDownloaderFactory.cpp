/*
 * Chooses where a content pack's data file is fetched from: it builds the file's path from the
 * project name and the dictionary's uuid, then makes a downloader for the first HTTP repository.
 * The download does not start here; the caller must call download().
 */
#include "update/operations/ozp/OsmeroPackDownloaderFactory.h"

#include "update/InternalUpdateApi.h"
#include "update/operations/ozp/OsmeroPackHttpDownloader.h"

#include <bvo/osmero/Project.h>
#include <bvo/osmero/Repository.h>

namespace bvo {
namespace osmero {

AbstractSequentialOsmeroPackDownloader* OsmeroPackDownloaderFactory::download(
    InternalUpdateApi* api, const OsmeroPack::Dictionary& dictionary, const QList<OsmeroPack::Header>& headers,
    const QSet<FileSignature>& rawSignatures)
{
    const QSharedPointer<Project> project = api->project();
    const QString path = QStringLiteral("%1/patch_ressources/ozpc/%2.ozpc")
                             .arg(project ? project->name() : QString(), dictionary.uuid.toString());
    // List order decides; null repositories and other types are passed over.
    for (const QSharedPointer<Repository>& repository : api->repositories()) {
        if (repository && repository->type() == Repository::Http)
            return new OsmeroPackHttpDownloader(api, headers, rawSignatures, dictionary.contentSize(),
                                                repository->url(path));
    }
    return nullptr;
}

} // namespace osmero
} // namespace bvo
