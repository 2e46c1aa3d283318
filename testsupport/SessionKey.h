#pragma once

#include <QByteArray>
#include <QString>

// A secret in a session keyring of the test's own, which every process the
// test starts while it lives inherits, as a login's processes inherit the
// session's keys. Joined and filled by the constructor; the key invalidated
// and a fresh empty keyring joined by the destructor. Keyrings belong to a
// thread: start the processes from the thread that made it.
class SessionKey
{
public:
    // A "user" key named `description` holding `secret`.
    SessionKey(const QByteArray& description, const QByteArray& secret);
    ~SessionKey();
    SessionKey(const SessionKey&) = delete;
    SessionKey& operator=(const SessionKey&) = delete;

    bool isReady() const { return m_key > 0; }
    QString errorString() const { return m_error; }

private:
    long m_key = -1;
    QString m_error;
};
