#pragma once

#include <bvo/updater/HostkitExport.h>

#include <QSharedData>
#include <QString>

namespace bvo {
namespace updater {

// What an UpdaterError holds. Derive from it to give an error details or
// texts of your own making, then hand it to UpdaterError(IUpdaterErrorPrivate*).
// The share counter lives here (QSharedData); the last UpdaterError that
// refers to it deletes it.
class HOSTKIT_EXPORT IUpdaterErrorPrivate : public QSharedData
{
public:
    virtual ~IUpdaterErrorPrivate();

    virtual QString text() const = 0;
    virtual QString html() const = 0;
    virtual qint32 errorCode() const = 0;
    // An UpdaterError::Level value.
    virtual int level() const = 0;
    // A null string unless a subclass has more to say.
    virtual QString details() const;
    // Whether html() is markup of its own rather than the plain text standing
    // in for it; by default, when the two differ.
    virtual bool hasHtml() const;
};

} // namespace updater
} // namespace bvo
