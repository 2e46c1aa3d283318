#pragma once

#include <bvo/osmero/FileSignature.h>

#include <bvo/osmero/ozp/OsmeroPack.h>

#include <QtPlugin>

namespace bvo {
namespace osmero {

// A generator whose outputs can be deltas against an older file. The queue
// finds it with qobject_cast and chains several deltas of one file into one
// patch-file operation.
class IUpdateOperationWithBinaryDiff
{
public:
    virtual ~IUpdateOperationWithBinaryDiff() = default;

    // The pack entry that produces `output`; an entry without dictionary is
    // no delta; an empty header when the generator has no such entry.
    virtual OsmeroPack::Header diffFileForOutput(const FileSignature& output) const = 0;
    // Switches one recorded output from decoded against its dictionary to
    // fetched undecoded under `raw` (its path and packed digest).
    virtual void downloadWithoutApplyingDiff(const FileSignature& raw) = 0;
};

} // namespace osmero
} // namespace bvo

#define IUpdateOperationWithBinaryDiff_iid "bvo.osmero.IUpdateOperationWithBinaryDiff/1.0"
Q_DECLARE_INTERFACE(bvo::osmero::IUpdateOperationWithBinaryDiff, IUpdateOperationWithBinaryDiff_iid)
