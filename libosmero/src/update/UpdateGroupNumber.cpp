/*
 * Assigns operation types their group numbers; with `retrieveFirst`, added and patched files move
 * together from 2002 to 2003, still ahead of the deletes at 3999.
 */
#include "update/UpdateGroupNumber.h"

namespace bvo {
namespace osmero {

QMap<UpdateOperation::Type, int> UpdateGroupNumber::ofTypes(bool retrieveFirst)
{
    const int files = retrieveFirst ? FilesRetrievedFirst : Files;
    return {{UpdateOperation::Backup, Backup},
            {UpdateOperation::PatchResources, PatchResources},
            {UpdateOperation::PackContent, PackContent},
            {UpdateOperation::AddFile, files},
            {UpdateOperation::PatchFile, files},
            {UpdateOperation::DeleteFile, Deletes}};
}

} // namespace osmero
} // namespace bvo
