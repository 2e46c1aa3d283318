#pragma once

#include <vornik/Descriptor.h>
#include <vornik/VornikExport.h>

#include <QByteArray>
#include <QSettings>
#include <QString>

#include <memory>

namespace bvo {

// INI settings parsed from bytes already read. QSettings reads only by a
// path: the bytes are given it as a file in this process's memory, reached
// through /proc/self/fd, so that nothing is written on any disk and no
// other process may change them meanwhile. Read only: nothing is written
// back.
class VORNIK_EXPORT InMemorySettings
{
public:
    explicit InMemorySettings(const QByteArray& content);

    // False, with why(), when the copy in memory could not be made.
    bool isValid() const { return m_why.isEmpty(); }
    QString why() const { return m_why; }
    // Empty settings when not valid.
    QSettings& settings() { return *m_settings; }

private:
    Descriptor m_file;
    std::unique_ptr<QSettings> m_settings;
    QString m_why;
};

} // namespace bvo
