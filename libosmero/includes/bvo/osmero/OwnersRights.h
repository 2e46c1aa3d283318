#pragma once

#include <bvo/osmero/OsmeroExport.h>

#include <QString>

namespace bvo {
namespace osmero {

class RunRights;

// Root taking the game owner's rights for a run, as RunRights decided: a
// call of the hosts' main, where a reader sees what changes the whole
// process. For good (bvo::UserRights::dropForGood: ids, groups, terminal,
// open files, keyring), then the user's places and clean environment
// (adoptPlaces), then a working directory of theirs: the game folder
// opened at the decision or, while the game is not made yet, their home;
// never a folder of root's that what the run starts could read through.
class OSMERO_EXPORT OwnersRights
{
public:
    OwnersRights() = delete;

    // False with the reason (a phrase about "their" ids or folders): the
    // process must then end without doing its work.
    static bool take(const RunRights& decision, QString* reason);
};

} // namespace osmero
} // namespace bvo
