#pragma once

#include <QString>

class QFileDevice;

namespace bvo {

// Why the calling thread's last filesystem call failed: the path and the
// system's words, kept for Filesystem::lastError().
class FilesystemFailure
{
public:
    // Each call that changes the disk starts without a reason.
    static void clear();
    // Records the reason; always false, for `return failed(...)`.
    // `number`: the error number it stands for (EXDEV for a path refused
    // for leading out of its directory), 0 for none.
    static bool failed(const QString& path, const QString& words, int number = 0);
    static bool failed(const QString& path, int error);
    // A device's reason. Qt loses the system's word after a short write
    // ("Unknown error"): errno, set by the call that failed, still has it;
    // `fallback` when neither says anything.
    static bool failed(const QString& path, const QFileDevice& device, int fallback);
    static QString last();
    // The system's error number of that reason; 0 for a reason of ours.
    static int lastNumber();
};

} // namespace bvo
