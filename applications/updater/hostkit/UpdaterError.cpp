/*
 * Wraps an IUpdaterErrorPrivate and asks it for every answer, so a custom implementation can stand
 * in for the plain UpdaterErrorPrivate that the other constructors create.
 */
#include <bvo/updater/UpdaterError.h>

#include "UpdaterErrorPrivate.h"

namespace bvo {
namespace updater {

UpdaterError::UpdaterError() : d(new UpdaterErrorPrivate(QString(), QString(), 0, Error)) {}

UpdaterError::UpdaterError(const QString& text, Level level) : d(new UpdaterErrorPrivate(text, QString(), 0, level)) {}

UpdaterError::UpdaterError(const QString& text, const QString& html, qint32 errorCode, Level level)
    : d(new UpdaterErrorPrivate(text, html, errorCode, level))
{
}

UpdaterError::UpdaterError(IUpdaterErrorPrivate* privateData) : d(privateData) {}

QString UpdaterError::text() const
{
    return d->text();
}

QString UpdaterError::html() const
{
    return d->html();
}

qint32 UpdaterError::errorCode() const
{
    return d->errorCode();
}

UpdaterError::Level UpdaterError::level() const
{
    // The private interface hands the level over as an int, hence the cast.
    return static_cast<Level>(d->level());
}

QString UpdaterError::details() const
{
    return d->details();
}

bool UpdaterError::hasHtml() const
{
    return d->hasHtml();
}

bool UpdaterError::isNull() const
{
    // Code and level do not count: an error with code 5 and no texts is still null.
    return text().isEmpty() && html().isEmpty();
}

} // namespace updater
} // namespace bvo
