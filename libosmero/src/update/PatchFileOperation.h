#pragma once

#include <bvo/osmero/ozp/OsmeroPack.h>

#include "update/UpdateOperation.h"

#include <vornik/VersionNumber.h>

#include <QFile>
#include <QList>
#include <QSharedPointer>

namespace bvo {
namespace osmero {

class PooledBuffer;
class RessourcesManager;

// Rebuilds one file that needs two or more deltas in a row: the deltas,
// fetched undecoded into the resources caches, are applied in chain order
// to the cached version the first one starts from, in memory; only the
// last result is written, into a new cache of the target version.
class PatchFileOperation : public UpdateOperation
{
    Q_OBJECT

public:
    // `chain` lists the deltas in application order.
    PatchFileOperation(InternalUpdateApi* api, const QList<OsmeroPack::Header>& chain);
    ~PatchFileOperation() override;

    const QList<OsmeroPack::Header>& chain() const { return m_chain; }
    QString toString() const override;

protected:
    bool doExecute() override;

private:
    // Decoded bytes: into the current buffer, or the output file once the
    // last step writes it.
    static bool write_calback(const char* data, int length, void* operation);

    // Applies step `i`, the last one writing the output; false on failure
    // (logged).
    bool applyStep(int i);
    bool createOutput(const QString& path);
    // Deletes a partly written output: nothing half made stays in a cache.
    void discardOutput();

    QSharedPointer<RessourcesManager> m_cache;
    unsigned short m_outputCacheId = 0;
    bvo::VersionNumber m_targetVersion;
    PooledBuffer* m_current = nullptr;  // during doExecute only
    PooledBuffer* m_previous = nullptr; // during doExecute only
    QSharedPointer<QFile> m_output;
    QList<OsmeroPack::Header> m_chain;
};

} // namespace osmero
} // namespace bvo
