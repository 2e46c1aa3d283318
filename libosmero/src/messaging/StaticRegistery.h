#pragma once

#include <QMap>

namespace bvo {

// A process-wide table of creators by key, filled by static registration
// objects while libraries load and only read afterwards (hence no lock).
// Owns its creators.
template <typename Key, typename Creator>
class StaticRegistery
{
public:
    static StaticRegistery& instance()
    {
        static StaticRegistery _instance;
        return _instance;
    }

    ~StaticRegistery() { qDeleteAll(m_creators); }
    StaticRegistery(const StaticRegistery&) = delete;
    StaticRegistery& operator=(const StaticRegistery&) = delete;

    // The first creator of a key wins: false, and the creator left to the
    // caller, when the key is taken.
    bool add(const Key& key, const Creator* creator)
    {
        if (m_creators.contains(key))
            return false;
        m_creators.insert(key, creator);
        return true;
    }

    // Null when the key has no creator.
    const Creator* get(const Key& key) const { return m_creators.value(key, nullptr); }

private:
    StaticRegistery() = default;

    QMap<Key, const Creator*> m_creators;
};

} // namespace bvo
