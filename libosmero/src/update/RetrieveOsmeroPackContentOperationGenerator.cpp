/*
 * Turns requested file signatures into one operation that fetches them from a content pack. The
 * entries are sorted once by MD5, and lookups by decoded MD5 binary-search that order.
 * updateRequestedOuputs() gathers outputs and the dictionaries they need over any number of calls,
 * downloadWithoutApplyingDiff() swaps a decoded output for its packed form, and createOperation()
 * passes both sets to a new operation. The sets stay filled after that, until reset() clears them.
 */
#include "update/RetrieveOsmeroPackContentOperationGenerator.h"

#include "update/InternalUpdateApi.h"
#include "update/PackEntry.h"
#include "update/RetrieveOsmeroPackContentOperation.h"

#include <algorithm>
#include <utility>

namespace bvo {
namespace osmero {

namespace {

// Bytes compare as unsigned, so 0x80 sorts after 0x7f even where char is signed. The sort and
// lowerBound() must share this order, or the binary search misses entries.
bool md5Less(const QByteArray& a, const QByteArray& b)
{
    return std::lexicographical_compare(reinterpret_cast<const uchar*>(a.constData()),
                                        reinterpret_cast<const uchar*>(a.constData()) + a.size(),
                                        reinterpret_cast<const uchar*>(b.constData()),
                                        reinterpret_cast<const uchar*>(b.constData()) + b.size());
}

} // namespace

bool headers_md5_comparator(const OsmeroPack::Header& a, const OsmeroPack::Header& b)
{
    return md5Less(a.md5, b.md5);
}

RetrieveOsmeroPackContentOperationGenerator::RetrieveOsmeroPackContentOperationGenerator(
    InternalUpdateApi* api, OsmeroPack::Dictionary dictionary)
    : m_api(api), m_dictionary(std::move(dictionary))
{
    std::sort(m_dictionary.headers.begin(), m_dictionary.headers.end(), headers_md5_comparator);
}

void RetrieveOsmeroPackContentOperationGenerator::reset()
{
    m_dictionaryInputs.clear();
    m_requestedOutputs.clear();
}

QSharedPointer<UpdateOperation> RetrieveOsmeroPackContentOperationGenerator::createOperation()
{
    if (m_dictionaryInputs.isEmpty() && m_requestedOutputs.isEmpty())
        return {};
    // The operation's constructor takes this set by non-const reference, so it gets a copy and the
    // recorded inputs cannot change through it.
    QSet<FileSignature> dictionaries = m_dictionaryInputs;
    return QSharedPointer<UpdateOperation>(
        new RetrieveOsmeroPackContentOperation(m_api, m_dictionary, dictionaries, m_requestedOutputs));
}

QList<OsmeroPack::Header>::const_iterator
RetrieveOsmeroPackContentOperationGenerator::lowerBound(const QByteArray& md5) const
{
    return std::lower_bound(m_dictionary.headers.cbegin(), m_dictionary.headers.cend(), md5,
                            [](const OsmeroPack::Header& header, const QByteArray& value) {
                                return md5Less(header.md5, value);
                            });
}

QSet<FileSignatureSized> RetrieveOsmeroPackContentOperationGenerator::updateRequestedOuputs(
    const QSet<FileSignature>& requested, QSet<FileSignatureSized>& outputs, bool queryOnly)
{
    QSet<FileSignatureSized> needed;
    for (const FileSignature& signature : requested) {
        // A signature recorded by an earlier call is skipped, so neither it nor its dictionary is
        // reported again.
        if (m_requestedOutputs.contains(signature))
            continue;
        // Entries with equal content share an MD5 and stand side by side, so the walk covers that
        // whole run and the path picks the match.
        for (auto it = lowerBound(signature.md5()); it != m_dictionary.headers.cend() && it->md5 == signature.md5();
             ++it) {
            if (it->path != signature.path())
                continue;
            if (pack_entry::hasDictionary(*it)) {
                const FileSignatureSized dictionary(pack_entry::dictionarySignature(*it), it->packedSize);
                // A query fills `outputs` and the returned set alike but records nothing for
                // createOperation().
                if (!queryOnly)
                    m_dictionaryInputs.insert(dictionary);
                needed.insert(dictionary);
            }
            if (!queryOnly)
                m_requestedOutputs.insert(signature);
            outputs.insert(FileSignatureSized(signature, it->packedSize));
        }
    }
    return needed;
}

bool RetrieveOsmeroPackContentOperationGenerator::listOutputs(QList<FileSignature>& outputs) const
{
    for (const OsmeroPack::Header& header : m_dictionary.headers)
        outputs.append(pack_entry::decodedSignature(header));
    return true;
}

OsmeroPack::Header RetrieveOsmeroPackContentOperationGenerator::diffFileForOutput(const FileSignature& output) const
{
    for (auto it = lowerBound(output.md5()); it != m_dictionary.headers.cend() && it->md5 == output.md5(); ++it) {
        if (it->path == output.path())
            return *it;
    }
    return OsmeroPack::Header();
}

void RetrieveOsmeroPackContentOperationGenerator::downloadWithoutApplyingDiff(const FileSignature& raw)
{
    // The list is ordered by decoded MD5, so finding a packed MD5 takes a linear scan.
    for (const OsmeroPack::Header& header : m_dictionary.headers) {
        if (header.path != raw.path() || header.packedMd5 != raw.md5())
            continue;
        m_dictionaryInputs.remove(pack_entry::dictionarySignature(header));
        m_requestedOutputs.remove(pack_entry::decodedSignature(header));
        // A packed file already in the cache is not requested; if nothing else was recorded,
        // createOperation() then returns null.
        if (!m_api->isInCache(raw))
            m_requestedOutputs.insert(raw);
        return;
    }
}

} // namespace osmero
} // namespace bvo
