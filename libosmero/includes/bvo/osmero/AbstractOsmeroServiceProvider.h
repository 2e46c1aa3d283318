#pragma once

#include <bvo/osmero/OsmeroExport.h>

#include <QObject>
#include <QStringList>

namespace bvo {
namespace osmero {

class AbstractOsmeroServiceController;

// Makes service controllers on request.
class OSMERO_EXPORT AbstractOsmeroServiceProvider : public QObject
{
    Q_OBJECT

public:
    explicit AbstractOsmeroServiceProvider(QObject* parent = nullptr) : QObject(parent) {}

    // The directories (absolute paths) the service may act in, given
    // before each createController(); a service it starts refuses every
    // path elsewhere. The base keeps nothing.
    virtual void setAllowedDirectories(const QStringList&) {}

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
