#include <bvo/updater/UpdaterLogCollector.h>

#include <QMutexLocker>

namespace bvo {
namespace updater {

UpdaterLogCollector::UpdaterLogCollector(int limit) : QObject(nullptr), m_limit(limit) {}

QList<UpdaterLogCollector::Line> UpdaterLogCollector::lines() const
{
    QMutexLocker locker(&m_mutex);
    return m_lines;
}

void UpdaterLogCollector::write(const bvo::LogRecord& record)
{
    const Line line{record.level, formatter()->format(record)};
    {
        QMutexLocker locker(&m_mutex);
        // Trimmed before the new line: up to limit + 1 lines stay.
        while (m_lines.size() > m_limit && !m_lines.isEmpty())
            m_lines.removeFirst();
        m_lines.append(line);
    }
    emit newLog(line.level, line.text);
}

} // namespace updater
} // namespace bvo
