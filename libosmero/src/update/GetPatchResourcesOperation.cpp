/*
 * Turns one patch archive into work for the update. The archive is downloaded into memory and
 * checked against the patch's checksum and size, then each ".ozph" entry is unpacked, parsed into
 * pack headers and queued as a generator of its own. Any step that fails ends the operation with
 * false.
 */
#include "update/GetPatchResourcesOperation.h"

#include "update/InternalUpdateApi.h"
#include "update/RetrieveOsmeroPackContentOperationGenerator.h"

#include <bvo/osmero/NetworkAccessManager.h>
#include <bvo/osmero/ozp/OsmeroPackHeaderSerialisation.h>
#include <vornik/Logger.h>
#include <vornik/ZipCompression.h>

#include <QBuffer>
#include <QFileInfo>

#include <utility>

namespace bvo {
namespace osmero {

GetPatchResourcesOperation::GetPatchResourcesOperation(InternalUpdateApi* api, const RemoteProject::Patch& patch)
    : UpdateOperation(api, PatchResources), m_patch(patch)
{
}

QString GetPatchResourcesOperation::toString() const
{
    return QStringLiteral("Downloading resources for patch %1 -> %2")
        .arg(m_patch.origin.toString(), m_patch.destination.toString());
}

bool GetPatchResourcesOperation::doExecute()
{
    NetworkAccessManager::HttpData data = api()->networkManager()->getContent(QUrl(m_patch.mirror));
    if (data.failed || !data.check(m_patch.crc32, m_patch.size)) {
        BV_LOG(5, QStringLiteral("Error during download of %1").arg(m_patch.mirror));
        // Only a failed transfer brings an error text of its own; content that arrived but does
        // not match the patch is just logged.
        if (data.failed)
            setErrorString(data.errorString);
        return false;
    }
    // The buffer reads data.content in place, without a copy, so data has to stay unchanged until
    // the archive is closed.
    QBuffer body(&data.content);
    bvo::ZipCompression archive;
    if (!archive.open(&body, QIODevice::ReadOnly)) {
        BV_LOG(5, QStringLiteral("Extraction Error"));
        return false;
    }
    const QString label = QStringLiteral("patch %1 -> %2").arg(m_patch.origin.toString(), m_patch.destination.toString());
    for (const bvo::ArchiveEntryPrivate& entry : archive.listEntries()) {
        if (!entry.name.endsWith(QLatin1String(".ozph"), Qt::CaseSensitive))
            continue;
        QBuffer headerFile;
        headerFile.open(QIODevice::ReadWrite);
        if (!archive.extract(entry, &headerFile)) {
            BV_LOG(5, QStringLiteral("Extraction of %1 failed").arg(entry.name));
            return false;
        }
        OsmeroPack::Dictionary dictionary;
        OsmeroPackHeaderSerialisation reader;
        // An entry's path is mostly that of a file to place: one text for
        // both, for as long as the pack's entries are held.
        PathTexts& paths = api()->pathTexts();
        // The callback holds a reference to the api's path table, not a copy, so texts are shared
        // across all packs.
        reader.setPathSharing([&paths](const QString& path) { return paths.shared(path); });
        if (!reader.unserialize(headerFile.data(), dictionary.headers)) {
            BV_LOG(5, QStringLiteral("Can not extract headers"));
            return false;
        }
        // baseName() drops the folder and everything from the first dot; a name that is no UUID
        // gives a null one.
        dictionary.uuid = QUuid(QFileInfo(entry.name).baseName());
        dictionary.label = label;
        // Generators are queued as the loop goes: when a later entry fails, nothing here withdraws
        // the earlier ones.
        api()->queueOperationGenerator(
            new RetrieveOsmeroPackContentOperationGenerator(api(), std::move(dictionary)));
    }
    archive.close();
    return true;
}

} // namespace osmero
} // namespace bvo
