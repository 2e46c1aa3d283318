#pragma once

#include <bvo/osmero/OsmeroApi.h>

namespace bvo {
namespace osmero {

class Project;

// Whether an update can write its game folder, this process itself or
// through osmero-service, found before anything is fetched.
class UpdateWriteAccess
{
public:
    // False with the engine's error set to say why (WriteError): a
    // read-only file system, a folder of the user's own that its mode
    // closes (with the advice to open it), a project file of another user,
    // or osmero-service that can not start or refused.
    static bool check(OsmeroApi api, const Project& project);
};

} // namespace osmero
} // namespace bvo
