#pragma once

#include <QHash>
#include <QMetaType>
#include <QString>

namespace bvo {
namespace osmero {

enum ModificationType {
    FileAdded = 0,
    FileRemoved = 1,
    FileModified = 2
};

// What an update did, by project path.
typedef QHash<QString, ModificationType> ModifiedFiles;

} // namespace osmero
} // namespace bvo

Q_DECLARE_METATYPE(bvo::osmero::ModifiedFiles)
