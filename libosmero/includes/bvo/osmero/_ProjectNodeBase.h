#pragma once

#include <bvo/osmero/OsmeroExport.h>

#include <QFlags>
#include <QObject>

namespace bvo {
namespace osmero {

// Holds the file attribute flags shared by project and next-version nodes,
// published to the meta-object system under the name "FileAttribute".
class OSMERO_EXPORT _ProjectNodeBase
{
    Q_GADGET

public:
    enum FileAttribute {
        FileIsExecutable = 2,
        FileIsHidden = 4,
        FileIsExtra = 16 // tracked on a script's request; has no version of its own
    };
    Q_ENUM(FileAttribute)
    Q_DECLARE_FLAGS(FileAttributes, FileAttribute)
};

} // namespace osmero
} // namespace bvo

Q_DECLARE_OPERATORS_FOR_FLAGS(bvo::osmero::_ProjectNodeBase::FileAttributes)
