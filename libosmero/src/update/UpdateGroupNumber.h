#pragma once

#include "update/UpdateOperation.h"

#include <QMap>

namespace bvo {
namespace osmero {

// The numbered groups of an update: the queue runs them one at a time, in
// ascending number.
struct UpdateGroupNumber
{
    static constexpr int InstallScripts = 1;
    static constexpr int PreUpdateScripts = 1000;
    static constexpr int Backup = 1001;
    // From this group on the queue derives the downloads that waiting
    // operations lack.
    static constexpr int PatchResources = 2000;
    static constexpr int PackContent = 2001;
    // The removals of what a file of another kind replaces (a file where a
    // folder comes, the files of a folder where a file comes): after the
    // patches' resources, before the first file is written.
    static constexpr int ReplacedEntries = PackContent;
    static constexpr int Files = 2002;
    // The files' group when "RETRIEVE_FIRST" is set.
    static constexpr int FilesRetrievedFirst = 2003;
    // A group that a script declares runs under this number plus its
    // priority.
    static constexpr int DeclaredGroups = 3000;
    static constexpr int Deletes = 3999;
    static constexpr int PostUpdateScripts = 4000;
    static constexpr int UninstallScripts = 5000;

    // The group of each operation type that has one of its own: operations
    // queued without a group go there, the others to group 0.
    static QMap<UpdateOperation::Type, int> ofTypes(bool retrieveFirst);
};

} // namespace osmero
} // namespace bvo
