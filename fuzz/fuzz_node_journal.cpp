// The node journal an update leaves behind, read back from disk. Its nodes
// come in the order their records were written, whatever Qt's hash seed: a
// record written again moves its path last, and the others keep their
// order, in memory and read back.
#include "FuzzSupport.h"

#include "local/FastNodeInfoSaving.h"

#include <QFile>
#include <QSet>
#include <QStringList>
#include <QTemporaryDir>

#include <cstdlib>

OSMERO_FUZZ_INIT

namespace {

QStringList pathsOf(const QList<bvo::osmero::ProjectNodeInfo>& nodes)
{
    QStringList paths;
    for (const bvo::osmero::ProjectNodeInfo& info : nodes)
        paths << info.path;
    return paths;
}

} // namespace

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
    const QList<bvo::osmero::ProjectNodeInfo> nodes = journal.nodes();
    QStringList expected = pathsOf(nodes);
    if (QSet<QString>(expected.cbegin(), expected.cend()).size() != expected.size())
        std::abort(); // one node a path
    if (nodes.isEmpty())
        return 0;
    // The first path recorded again (a file of no size), behind the others.
    bvo::osmero::ProjectNodeInfo again;
    again.path = nodes.first().path;
    again.type = 1;
    if (!journal.update(again))
        std::abort();
    expected.append(expected.takeFirst());
    if (pathsOf(journal.nodes()) != expected)
        std::abort();
    bvo::osmero::FastNodeInfoSaving reread(path, false);
    if (pathsOf(reread.nodes()) != expected)
        std::abort();
    return 0;
}
