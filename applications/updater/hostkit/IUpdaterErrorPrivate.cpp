/*
 * Supplies defaults for error data: no details, and HTML counts only when it differs from the
 * text.
 */
#include <bvo/updater/IUpdaterErrorPrivate.h>

namespace bvo {
namespace updater {

IUpdaterErrorPrivate::~IUpdaterErrorPrivate() = default;

QString IUpdaterErrorPrivate::details() const
{
    return QString();
}

bool IUpdaterErrorPrivate::hasHtml() const
{
    return !html().isEmpty() && html() != text();
}

} // namespace updater
} // namespace bvo
