/*
 * Applies a chain of deltas to one cached file, with two pooled buffers that swap roles after each
 * step: one holds the result before, the other takes the new one. The constructor declares the
 * inputs, the output and the progress units; doExecute() runs the steps in order and stops at the
 * first that fails. Decoded bytes arrive through write_calback(), which fills the current buffer
 * until the last step has opened the output file. That file is registered in the cache only after
 * it is flushed and closed.
 */
#include "update/PatchFileOperation.h"

#include "update/InternalUpdateApi.h"
#include "update/PackEntry.h"
#include "update/RessourcesManager.h"
#include "update/UpdateStatistics.h"

#include <bvo/osmero/ozp/OsmeroPackFileReader.h>
#include <bvo/osmero/ozp/PooledBuffer.h>
#include <vornik/Logger.h>

#include <QDir>
#include <QFileInfo>

#include <memory>
#include <utility>

namespace bvo {
namespace osmero {

namespace {

// What a patch step's result reserves before it decodes; past it, the
// buffer grows with what the delta decodes to.
constexpr size_t kReservedAtMost = size_t(64) << 20;

} // namespace

PatchFileOperation::PatchFileOperation(InternalUpdateApi* api, const QList<OsmeroPack::Header>& chain)
    : UpdateOperation(api, PatchFile),
      m_cache(api->cache()),
      m_targetVersion(api->versionAfterUpdate(true)),
      m_chain(chain)
{
    quint64 units = 0;
    for (int i = 0; i < m_chain.size(); ++i) {
        const OsmeroPack::Header& header = m_chain.at(i);
        // Each delta weighs twice its packed size, the same amount applyStep() adds after a step:
        // packed sizes 100 and 50 make 300 units, of which 200 are reported after the first step.
        units += 2 * quint64(header.packedSize);
        // Only the first delta takes its dictionary from the cache; a later one uses the result
        // before it, so the versions in between are neither inputs nor outputs.
        if (i == 0)
            addInput(pack_entry::dictionarySignature(header));
        addInput(pack_entry::rawSignature(header));
        if (i == m_chain.size() - 1)
            addOutput(pack_entry::decodedSignature(header));
    }
    setTotalUnits(units);
}

PatchFileOperation::~PatchFileOperation() = default;

QString PatchFileOperation::toString() const
{
    const QString path = m_chain.isEmpty() ? QString() : m_chain.first().path;
    return QStringLiteral("Appy diffs to %1 %2 => %3").arg(path, inputsToString(), outputsToString());
}

bool PatchFileOperation::write_calback(const char* data, int length, void* operation)
{
    auto* self = static_cast<PatchFileOperation*>(operation);
    // The output file exists only from the last step on, so its presence alone picks the
    // destination.
    if (!self->m_output) {
        const size_t before = self->m_current->size();
        self->m_current->append(data, size_t(length));
        // A buffer that did not grow by the full length counts as a failed write.
        return self->m_current->size() == before + size_t(length);
    }
    if (self->m_output->write(data, length) < length) {
        BV_LOG(5, QStringLiteral("Write on disk failed"));
        return false;
    }
    return true;
}

bool PatchFileOperation::doExecute()
{
    if (m_chain.isEmpty() || !m_cache) {
        BV_LOG(5, QStringLiteral("Nothing to patch"));
        return false;
    }
    PooledBuffer previous;
    PooledBuffer current;
    m_previous = &previous;
    m_current = &current;
    bool ok = true;
    for (int i = 0; ok && i < m_chain.size(); ++i)
        ok = applyStep(i);
    // Must come before the reset below: deleting the partial file needs m_output.
    if (!ok)
        discardOutput();
    m_output.reset();
    // Both buffers are locals of this call, so the pointers must not outlive it.
    m_previous = nullptr;
    m_current = nullptr;
    if (ok)
        UpdateStatistics::instance()->diffs += quint64(m_chain.size() - 1);
    return ok;
}

bool PatchFileOperation::applyStep(int i)
{
    const OsmeroPack::Header& header = m_chain.at(i);
    const bool last = i == m_chain.size() - 1;
    bvLog(0) << header.path << "applying diff" << i + 1 << "/" << m_chain.size();

    QSharedPointer<QFile> dictionaryFile;
    if (i == 0) {
        dictionaryFile = m_cache->file(pack_entry::dictionarySignature(header));
        if (!dictionaryFile) {
            BV_LOG(5, QStringLiteral("Cant open dict"));
            // What stands there, when it was refused, is the update's error.
            api()->cacheRefused(header.path);
            return false;
        }
    }
    // Later steps read the previous result in place.
    const QByteArray previousResult = QByteArray::fromRawData(m_previous->constData(), int(m_previous->size()));

    // Once this succeeds, write_calback() writes to the file, so it has to precede the last step's
    // decoding and must not run in an earlier step.
    if (last && !createOutput(header.path))
        return false;

    QByteArray delta;
    {
        const QSharedPointer<QFile> diffFile = m_cache->file(pack_entry::rawSignature(header));
        if (!diffFile) {
            BV_LOG(5, QStringLiteral("Cant open diff file"));
            return false;
        }
        delta = diffFile->readAll();
        UpdateStatistics::instance()->read += quint64(delta.size());
    }

    {
        std::unique_ptr<OsmeroPackFileReader> reader(
            i == 0 ? new OsmeroPackFileReader(header, &PatchFileOperation::write_calback, this, dictionaryFile.data())
                   : new OsmeroPackFileReader(header, &PatchFileOperation::write_calback, this, previousResult));
        // Only the result that is kept gets its checksum checked.
        if (!last)
            reader->disableCheckSum();
        // The size is the center's word, which a delta of a few bytes can
        // claim.
        m_current->reserve(qMin<size_t>(header.size, kReservedAtMost));
        if (!reader->init() || !reader->decode(delta.constData(), delta.size()) || !reader->finalize()) {
            BV_LOG(5, QStringLiteral("Decoding failed"));
            return false;
        }
    }
    // The new result becomes the next step's dictionary, and the buffer of the old one is emptied
    // for reuse. The reader is already destroyed here, which matters because it was given that
    // memory without a copy.
    std::swap(m_previous, m_current);
    m_current->clear();

    if (!last) {
        const Progress now = progress();
        setCurrentUnits(now.currentUnits + 2 * quint64(header.packedSize));
        emit progressed(this);
        return true;
    }
    // Brings out write errors still hidden by QFile's buffering before the file is registered.
    if (!m_output->flush()) {
        BV_LOG(5, QStringLiteral("Write on disk failed"));
        setErrorString(QStringLiteral("Can't write %1: %2").arg(m_output->fileName(), m_output->errorString()));
        setDiskRefused();
        return false;
    }
    m_output->close();
    // On failure m_output is still set, so doExecute() deletes the closed file.
    if (!m_cache->update(pack_entry::decodedSignature(header), m_outputCacheId)) {
        BV_LOG(5, QStringLiteral("Can not register %1 in the resources cache").arg(header.path));
        return false;
    }
    m_output.reset();
    UpdateStatistics::instance()->read += header.size;
    return true;
}

bool PatchFileOperation::createOutput(const QString& path)
{
    // Id 0 stands for no cache; if none can be made, the path stays empty and the method fails.
    if (m_outputCacheId == 0)
        m_outputCacheId = m_cache->createCache(m_targetVersion);
    // The cache's own path check keeps the output inside the cache.
    const QString full = m_outputCacheId == 0 ? QString() : m_cache->filePath(m_outputCacheId, path);
    if (!full.isEmpty()) {
        QDir().mkpath(QFileInfo(full).absolutePath());
        m_output = QSharedPointer<QFile>::create(full);
        if (m_output->open(QIODevice::WriteOnly | QIODevice::Truncate))
            return true;
        setErrorString(QStringLiteral("Can't write %1: %2").arg(full, m_output->errorString()));
        setDiskRefused();
        // Dropped so that discardOutput() does not delete a file that was never opened here.
        m_output.reset();
    }
    BV_LOG(5, QStringLiteral("Can not create output file"));
    return false;
}

void PatchFileOperation::discardOutput()
{
    // Null when the failure came before an output was opened.
    if (!m_output)
        return;
    m_output->close();
    m_output->remove();
    m_output.reset();
}

} // namespace osmero
} // namespace bvo
