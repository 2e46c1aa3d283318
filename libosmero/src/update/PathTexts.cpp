#include "update/PathTexts.h"

namespace bvo {
namespace osmero {

void PathTexts::add(const QString& path)
{
    QWriteLocker lock(&m_lock);
    m_texts.insert(path);
}

QString PathTexts::shared(const QString& path) const
{
    QReadLocker lock(&m_lock);
    const auto found = m_texts.constFind(path);
    return found == m_texts.cend() ? path : *found;
}

void PathTexts::clear()
{
    QWriteLocker lock(&m_lock);
    // Its memory too, not only its entries.
    m_texts = QSet<QString>();
}

} // namespace osmero
} // namespace bvo
