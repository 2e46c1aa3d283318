/*
 * Lends buffer records and takes them back for reuse. The pool owns its records, lent or free, and
 * deletes them when it goes, so it must outlive their use.
 */
#include <bvo/osmero/ozp/BufferPool.h>

#include "ozp/PooledBufferPrivate.h"

namespace bvo {
namespace osmero {

BufferPool::BufferPool(size_t maxPooledBytes) : m_maxPooledBytes(maxPooledBytes)
{
}

BufferPool::~BufferPool()
{
    qDeleteAll(m_records);
}

PooledBufferPrivate* BufferPool::get()
{
    for (PooledBufferPrivate* record : qAsConst(m_records)) {
        if (record->free) {
            record->free = false;
            return record;
        }
    }
    auto* record = new PooledBufferPrivate(this);
    m_records.append(record);
    return record;
}

void BufferPool::release(PooledBufferPrivate* record)
{
    record->free = true;
    record->size = 0;
    // Lent records count towards the limit too. Over it, the record just returned is the one
    // deleted, so a caller must not touch it after release().
    size_t total = 0;
    for (const PooledBufferPrivate* tracked : qAsConst(m_records))
        total += tracked->capacity;
    if (total <= m_maxPooledBytes)
        return;
    m_records.removeOne(record);
    delete record;
}

} // namespace osmero
} // namespace bvo
