#pragma once

#include <bvo/osmero/FileSignature.h>
#include <bvo/osmero/ozp/OsmeroPack.h>

#include <QList>
#include <QSet>

namespace bvo {
namespace osmero {

class AbstractSequentialOsmeroPackDownloader;
class InternalUpdateApi;

class OsmeroPackDownloaderFactory
{
public:
    // A downloader of `headers` from the pack's data file on the first
    // repository served over HTTP, owned by the caller; null when no
    // repository is.
    static AbstractSequentialOsmeroPackDownloader* download(InternalUpdateApi* api,
                                                            const OsmeroPack::Dictionary& dictionary,
                                                            const QList<OsmeroPack::Header>& headers,
                                                            const QSet<FileSignature>& rawSignatures);
};

} // namespace osmero
} // namespace bvo
