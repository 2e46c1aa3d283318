#pragma once

#include <bvo/osmero/FileSignature.h>

#include <QList>
#include <QSharedPointer>

#include <atomic>
#include <thread>

namespace bvo {
namespace osmero {

class RessourcesManager;

// Checks, on a thread of its own, the files that a pack's deltas are decoded
// against, in the order the decoder reaches them: the decoder then finds
// them checked, their pages read, instead of hashing them itself. Stops
// after the file it is reading and joins when destroyed.
class DictionaryPrefetch
{
public:
    DictionaryPrefetch(QSharedPointer<RessourcesManager> cache, QList<FileSignature> dictionaries);
    ~DictionaryPrefetch();
    DictionaryPrefetch(const DictionaryPrefetch&) = delete;
    DictionaryPrefetch& operator=(const DictionaryPrefetch&) = delete;

private:
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

} // namespace osmero
} // namespace bvo
