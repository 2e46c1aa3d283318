#include <bvo/updater/II18n.h>


namespace bvo {
namespace updater {

II18n::II18n(QObject* parent) : QObject(parent) {}

II18n::~II18n() = default;

} // namespace updater
} // namespace bvo
