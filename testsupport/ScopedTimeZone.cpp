/*
 * Sets TZ and calls tzset() after each change, as the C library keeps the zone it last read; a TZ
 * that was unset before is unset again, not left empty.
 */
#include "ScopedTimeZone.h"

#include <QtGlobal>

#include <ctime>

ScopedTimeZone::ScopedTimeZone(const QByteArray& zone) : m_old(qgetenv("TZ")), m_wasSet(qEnvironmentVariableIsSet("TZ"))
{
    qputenv("TZ", zone);
    tzset();
}

ScopedTimeZone::~ScopedTimeZone()
{
    if (m_wasSet)
        qputenv("TZ", m_old);
    else
        qunsetenv("TZ");
    tzset();
}
