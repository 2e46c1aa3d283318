#pragma once

#include <bvo/osmero/FileSignature.h>

#include "update/FileSignatureSized.h"
#include "update/UpdateOperationGenerator.h"

#include <QHash>
#include <QList>
#include <QMultiHash>
#include <QMap>
#include <QSet>
#include <QSharedPointer>

namespace bvo {
namespace osmero {

class InternalUpdateApi;

using UpdateOperationGeneratorPtr = QSharedPointer<UpdateOperationGenerator>;

// One step of a candidate chain of generator steps that yields a missing
// resource. A step owns its children: deleting a step deletes the subtree.
// A step without children is a leaf: what its generator needs is cached.
struct ResourcePath
{
    ResourcePath() = default;
    ~ResourcePath();
    ResourcePath(const ResourcePath&) = delete;
    ResourcePath& operator=(const ResourcePath&) = delete;

    ResourcePath* parent = nullptr; // not owned; null for a top step
    QMap<UpdateOperationGeneratorPtr, QSet<FileSignatureSized>> requestedOutputs;
    QSet<FileSignature> yield;
    QList<ResourcePath*> children; // owned
    quint64 cost = 0;              // sizes of this step's outputs and of every step above
    quint16 depth = 0;
};

// Which generators can produce a signature, so that a search asks those
// and the generators that can not tell, not every pack for every file.
class ResourceProducers
{
public:
    // `generators` is the set `generator` was just added to: the order in
    // which a search asks them is the set's.
    void add(const UpdateOperationGeneratorPtr& generator, const QSet<UpdateOperationGeneratorPtr>& generators);
    // The generators that may produce one of `wanted`, in the set's order.
    QList<UpdateOperationGeneratorPtr> candidates(const QSet<FileSignature>& wanted) const;

private:
    QMultiHash<FileSignature, UpdateOperationGeneratorPtr> m_byOutput;
    QList<UpdateOperationGeneratorPtr> m_unlisted;
    QHash<const UpdateOperationGenerator*, int> m_order;
};

// What one search shares across its levels. The leaves are owned by the
// chains they end; the step budget bounds a search that many generators
// offering the same files would make explode.
struct ResourcePathSearch
{
    static constexpr int maximumSteps = 10000;

    ResourcePathSearch() = default;

    QSet<ResourcePath*> leaves;
    QSet<FileSignature> unresolved;
    int stepsLeft = maximumSteps;
    // When set, only the generators it names are asked; all of them else.
    const ResourceProducers* producers = nullptr;
    bool exhausted = false; // the budget ran out: the search is incomplete
};

// Builds every chain of generator steps that yields the wanted items and
// ends in steps whose needs are cached. Returns the steps built at this
// level; the caller owns them. Generators are only queried here, never
// asked to record anything.
template <typename Item>
QList<ResourcePath*> compute_paths(InternalUpdateApi* api, const QSet<UpdateOperationGeneratorPtr>& generators,
                                   const QSet<Item>& wanted, ResourcePathSearch& search, ResourcePath* parent,
                                   int depth);

// True when `step` or a step above it yields `signature`.
bool exists(const FileSignature& signature, const ResourcePath* step);
bool ressource_path_comparator(const ResourcePath* a, const ResourcePath* b);
// Deletes every step of `paths` with its subtree and empties the list.
void delete_paths(QList<ResourcePath*>& paths);

} // namespace osmero
} // namespace bvo
