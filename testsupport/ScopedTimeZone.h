#pragma once

#include <QByteArray>

// Sets the process's time zone (TZ) for its life, then puts the old one back:
// local times read while it lives are read in that zone.
class ScopedTimeZone
{
public:
    explicit ScopedTimeZone(const QByteArray& zone);
    ~ScopedTimeZone();
    ScopedTimeZone(const ScopedTimeZone&) = delete;
    ScopedTimeZone& operator=(const ScopedTimeZone&) = delete;

private:
    QByteArray m_old;
    bool m_wasSet;
};
