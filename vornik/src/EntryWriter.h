#pragma once

#include "EntryActions.h"

#include <QByteArray>
#include <QString>

#include <functional>

#include <sys/stat.h>
#include <sys/types.h>

namespace bvo {

// Writes to an entry (EntryActions::Entry) from the descriptor of its
// folder: a file takes its place whole or not at all, and never through a
// link. Each failure leaves its reason for Filesystem::lastError().
class EntryWriter
{
public:
    using Entry = EntryActions::Entry;
    using Owner = EntryActions::Owner;
    // Writes the whole content of a file opened for writing; false with
    // its reason.
    using Fill = std::function<bool(int file, const QString& path)>;

    EntryWriter() = delete;

    // Writes `size` bytes to an open file, whatever the system takes at a
    // time; false with the reason.
    static bool writeAll(int file, const char* data, size_t size, const QString& path);
    // Copies the bytes of one open file into another.
    static bool copyBytes(int from, const QString& fromPath, int to, const QString& toPath);
    // Writes a file through a temporary one beside it that takes its place
    // once whole: a failure leaves what stood there as it was. The file
    // takes `mode`, or with 0 the bits of the file it replaces (this
    // process's default for a new one), and the owner when one is given,
    // before it appears. A folder in the way, or any entry without `overwrite`,
    // is refused.
    static bool writeFile(const Entry& entry, const Fill& fill, mode_t mode, const Owner* owner, bool overwrite);
    // Replaces a regular file that has other names elsewhere by a copy of
    // its own, of `mode`, holding its content and then `added`: a change
    // made in its place would reach those names too. Only a file of its
    // folder's owner is copied (else it may hold what that owner may not
    // read); any other is refused, named.
    static bool replaceShared(const Entry& entry, const struct stat& found, mode_t mode, const QByteArray& added);
};

} // namespace bvo
