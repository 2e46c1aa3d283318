#pragma once

#include <bvo/osmero/OsmeroExport.h>
#include <bvo/osmero/ServiceFolder.h>

#include <QObject>
#include <QString>

namespace bvo {
namespace osmero {

class AbstractOsmeroServiceController;

// Makes service controllers on request.
class OSMERO_EXPORT AbstractOsmeroServiceProvider : public QObject
{
    Q_OBJECT

public:
    // Why a start made no controller: the cause in words ("the request was
    // dismissed") and, where one is plain, what the person can do about it.
    struct StartFailure
    {
        QString cause;
        QString hint;
    };

    explicit AbstractOsmeroServiceProvider(QObject* parent = nullptr) : QObject(parent) {}

    // Why the last createController() returned null; an empty cause when it
    // did not, or when the provider cannot tell (the base).
    virtual StartFailure startFailure() const { return {}; }

    // The folders the service may act in, given before each
    // createController(); a service it starts refuses every path elsewhere,
    // and every path in a folder the run opened once another stands there.
    // The base keeps nothing.
    virtual void setAllowedDirectories(const ServiceFolders&) {}

public slots:
    // A new controller without parent, which the caller keeps; null when
    // no controller can be made.
    virtual bvo::osmero::AbstractOsmeroServiceController* createController() = 0;
    // Called on the provider's thread while createController() waits for a
    // service to start: that wait ends now, without a controller. The base
    // never waits.
    virtual void cancelStart() {}
};

} // namespace osmero
} // namespace bvo
