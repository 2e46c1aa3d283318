#include <bvo/updater/IUpdaterErrorPrivate.h>

namespace bvo {
namespace updater {

IUpdaterErrorPrivate::~IUpdaterErrorPrivate() = default;

QString IUpdaterErrorPrivate::details() const
{
    return QString();
}

} // namespace updater
} // namespace bvo
