/*
 * Verifies a list of files in order on one background thread, which the destructor stops between
 * two files.
 */
#include "update/DictionaryPrefetch.h"

#include "update/RessourcesManager.h"

namespace bvo {
namespace osmero {

DictionaryPrefetch::DictionaryPrefetch(QSharedPointer<RessourcesManager> cache, QList<FileSignature> dictionaries)
{
    if (!cache || dictionaries.isEmpty())
        return;
    m_thread = std::thread([this, cache, dictionaries] {
        for (const FileSignature& dictionary : dictionaries) {
            if (m_stop.load())
                return;
            cache->verify(dictionary);
        }
    });
}

DictionaryPrefetch::~DictionaryPrefetch()
{
    m_stop.store(true);
    // No thread was started for a null cache or an empty list, and joining then would throw.
    if (m_thread.joinable())
        m_thread.join();
}

} // namespace osmero
} // namespace bvo
