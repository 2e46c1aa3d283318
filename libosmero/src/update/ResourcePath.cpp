#include "update/ResourcePath.h"

#include "update/InternalUpdateApi.h"

#include <vornik/Logger.h>

#include <memory>

namespace bvo {
namespace osmero {

ResourcePath::~ResourcePath()
{
    qDeleteAll(children);
}

bool exists(const FileSignature& signature, const ResourcePath* step)
{
    for (; step; step = step->parent) {
        if (step->yield.contains(signature))
            return true;
    }
    return false;
}

bool ressource_path_comparator(const ResourcePath* a, const ResourcePath* b)
{
    return a->cost < b->cost;
}

void delete_paths(QList<ResourcePath*>& paths)
{
    qDeleteAll(paths);
    paths.clear();
}

template <typename Item>
QList<ResourcePath*> compute_paths(InternalUpdateApi* api, const QSet<UpdateOperationGeneratorPtr>& generators,
                                   const QSet<Item>& wanted, ResourcePathSearch& search, ResourcePath* parent,
                                   int depth)
{
    QList<ResourcePath*> result;
    // One step more than there are generators would repeat a generator.
    if (generators.size() < depth) {
        BV_LOG(6, QStringLiteral("infinite loop"));
        return result;
    }

    QSet<FileSignature> missing;
    for (const Item& item : wanted) {
        if (!exists(item, parent) && !api->isInCache(item))
            missing.insert(item);
    }
    if (missing.isEmpty())
        return result;

    for (const UpdateOperationGeneratorPtr& generator : generators) {
        if (search.stepsLeft <= 0) {
            search.exhausted = true;
            break;
        }
        QSet<FileSignatureSized> outputs;
        const QSet<FileSignatureSized> needed = generator->updateRequestedOuputs(missing, outputs, true);
        if (outputs.isEmpty())
            continue;

        QSet<FileSignatureSized> remaining;
        bool usable = true;
        for (const FileSignatureSized& input : needed) {
            // Needing what the chain above yields would close a loop.
            if (search.unresolved.contains(input) || exists(input, parent)) {
                usable = false;
                break;
            }
            // A delta's base the scan vouched for is checked when it is
            // decoded against, not here.
            if (!api->isExpectedInCache(input))
                remaining.insert(input);
        }
        if (!usable)
            continue;

        --search.stepsLeft;
        std::unique_ptr<ResourcePath> step(new ResourcePath);
        step->parent = parent;
        step->cost = parent ? parent->cost : 0;
        step->depth = parent ? parent->depth + 1 : 0;
        QSet<FileSignatureSized>& requested = step->requestedOutputs[generator];
        for (const FileSignatureSized& output : outputs) {
            requested.insert(output);
            step->cost += output.size();
            step->yield.insert(output);
        }

        if (!remaining.isEmpty()) {
            const QList<ResourcePath*> children =
                compute_paths(api, generators, remaining, search, step.get(), depth + 1);
            if (children.isEmpty())
                continue;
            step->children = children;
        } else {
            search.leaves.insert(step.get());
        }
        result.append(step.release());
    }

    // A search cut short proves nothing about what it did not try.
    if (result.isEmpty() && !search.exhausted)
        search.unresolved.unite(missing);
    return result;
}

template QList<ResourcePath*> compute_paths<FileSignature>(InternalUpdateApi*, const QSet<UpdateOperationGeneratorPtr>&,
                                                           const QSet<FileSignature>&, ResourcePathSearch&,
                                                           ResourcePath*, int);
template QList<ResourcePath*> compute_paths<FileSignatureSized>(InternalUpdateApi*,
                                                                const QSet<UpdateOperationGeneratorPtr>&,
                                                                const QSet<FileSignatureSized>&, ResourcePathSearch&,
                                                                ResourcePath*, int);

} // namespace osmero
} // namespace bvo
