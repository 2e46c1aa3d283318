#pragma once

#include <QtGlobal>

// The most memory a step of a test held: the peak of this process's
// resident memory (VmHWM) is brought back to what it holds now (a write of
// "5" to /proc/self/clear_refs) as the step starts, and read again as it
// ends. A bound on what a step holds, never a time.
class PeakMemory
{
public:
    // Starts the measure; false where the system keeps no such peak.
    bool start();
    // Bytes the peak rose by since start().
    qint64 growth() const;

    // The largest peak resident memory of the children this process waited
    // for (and of theirs), in bytes: a bound on each one's peak.
    static qint64 ofChildren();

private:
    // A line of /proc/self/status ("VmHWM", "VmRSS") in bytes; -1 when missing.
    static qint64 status(const char* name);

    qint64 m_start = -1;
};
