// The node journal an update leaves behind, read back from disk.
#include "FuzzSupport.h"

#include "local/FastNodeInfoSaving.h"

#include <QFile>
#include <QTemporaryDir>

OSMERO_FUZZ_INIT

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("journal"));
    {
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return 0;
        file.write(reinterpret_cast<const char*>(data), qint64(size));
    }
    bvo::osmero::FastNodeInfoSaving journal(path, false);
    journal.nodes();
    return 0;
}
