#pragma once

#include <bvo/osmero/ozp/OsmeroPack.h>

#include "update/UpdateOperation.h"

#include <QList>

namespace bvo {
namespace osmero {

// Rebuilds one file that needs two or more deltas in a row: the deltas,
// fetched undecoded into the resources caches, are applied in chain order
// to the cached version the first one starts from.
class PatchFileOperation : public UpdateOperation
{
    Q_OBJECT

public:
    // `chain` lists the deltas in application order.
    PatchFileOperation(InternalUpdateApi* api, const QList<OsmeroPack::Header>& chain);

    const QList<OsmeroPack::Header>& chain() const { return m_chain; }
    QString toString() const override;

protected:
    bool doExecute() override;

private:
    QList<OsmeroPack::Header> m_chain;
};

} // namespace osmero
} // namespace bvo
