#pragma once

#include "update/IUpdateOperationWithBinaryDiff.h"
#include "update/UpdateOperationGenerator.h"

#include <bvo/osmero/ozp/OsmeroPack.h>

namespace bvo {
namespace osmero {

class InternalUpdateApi;

// Offers the files of one content pack to the operation queue: each entry
// produces its decoded file (needing its dictionary first when it is a
// delta) or, once switched, its bytes as stored. Lives on the update
// process's thread, where the queue calls it.
class RetrieveOsmeroPackContentOperationGenerator : public UpdateOperationGenerator,
                                                    public IUpdateOperationWithBinaryDiff
{
    Q_OBJECT
    Q_INTERFACES(bvo::osmero::IUpdateOperationWithBinaryDiff)

public:
    // `api` is not owned and outlives the generator. A list given by move
    // is sorted where it stands, not copied.
    RetrieveOsmeroPackContentOperationGenerator(InternalUpdateApi* api, OsmeroPack::Dictionary dictionary);

    // The pack, its entries sorted by MD5.
    const OsmeroPack::Dictionary& dictionary() const { return m_dictionary; }
    const QSet<FileSignature>& dictionaryInputs() const { return m_dictionaryInputs; }
    const QSet<FileSignature>& requestedOutputs() const { return m_requestedOutputs; }

    void reset() override;
    QSharedPointer<UpdateOperation> createOperation() override;
    QSet<FileSignatureSized> updateRequestedOuputs(const QSet<FileSignature>& requested,
                                                  QSet<FileSignatureSized>& outputs, bool queryOnly) override;
    // The decoded file of every entry.
    bool listOutputs(QList<FileSignature>& outputs) const override;

    OsmeroPack::Header diffFileForOutput(const FileSignature& output) const override;
    void downloadWithoutApplyingDiff(const FileSignature& raw) override;

private:
    // The first entry whose MD5 is not below `md5`.
    QList<OsmeroPack::Header>::const_iterator lowerBound(const QByteArray& md5) const;

    InternalUpdateApi* m_api; // not owned
    OsmeroPack::Dictionary m_dictionary;
    QSet<FileSignature> m_dictionaryInputs;
    QSet<FileSignature> m_requestedOutputs;
};

// Byte-wise unsigned order of the entries' MD5; on a common prefix the
// shorter is smaller.
bool headers_md5_comparator(const OsmeroPack::Header& a, const OsmeroPack::Header& b);

} // namespace osmero
} // namespace bvo
