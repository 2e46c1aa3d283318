#pragma once

#include <QString>
#include <QVariant>

namespace bvo {
namespace updater {

// The text of one setting value in a bug report: a list as "[" and each
// element followed by "," and "]" ([a,b,], []), a version number in its
// dotted form, then the value as a string, a number or "true"/"false".
QString variant_toString(const QVariant& value);

} // namespace updater
} // namespace bvo
