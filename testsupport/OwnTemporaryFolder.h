#pragma once

#include <QByteArray>
#include <QTemporaryDir>

// A temporary folder of the test process's own, its TMPDIR and that of
// every process it starts, removed with what it holds when the test ends:
// what the runs of a test make there (the shared "Brenvo" of every user's
// caches) never stays in the machine's temporary folder, where a later
// player's run would refuse it. Open to every user with the sticky bit, as
// the temporary folder is, for the runs a test makes as another user.
// Every test has one (TestMain.h).
class OwnTemporaryFolder
{
public:
    OwnTemporaryFolder();
    ~OwnTemporaryFolder();
    OwnTemporaryFolder(const OwnTemporaryFolder&) = delete;
    OwnTemporaryFolder& operator=(const OwnTemporaryFolder&) = delete;

private:
    const QByteArray m_previous; // the TMPDIR given, back before removal
    const bool m_hadPrevious;
    QTemporaryDir m_folder;
};
