#include "update/PatchFileOperation.h"

#include <vornik/Logger.h>

namespace bvo {
namespace osmero {

PatchFileOperation::PatchFileOperation(InternalUpdateApi* api, const QList<OsmeroPack::Header>& chain)
    : UpdateOperation(api, PatchFile), m_chain(chain)
{
    quint64 units = 0;
    for (int i = 0; i < m_chain.size(); ++i) {
        const OsmeroPack::Header& header = m_chain.at(i);
        units += 2 * quint64(header.packedSize);
        if (i == 0)
            addInput(FileSignature(header.path, header.dictionaryMd5));
        addInput(FileSignature(header.path, header.packedMd5));
        if (i == m_chain.size() - 1)
            addOutput(FileSignature(header.path, header.md5));
    }
    setTotalUnits(units);
}

QString PatchFileOperation::toString() const
{
    const QString path = m_chain.isEmpty() ? QString() : m_chain.first().path;
    return QStringLiteral("Appy diffs to %1 %2 => %3").arg(path, inputsToString(), outputsToString());
}

bool PatchFileOperation::doExecute()
{
    BV_LOG(5, QStringLiteral("Applying a chain of deltas is not available in this build"));
    return false;
}

} // namespace osmero
} // namespace bvo
