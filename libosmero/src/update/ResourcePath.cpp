/*
 * Searches for chains of generators that can produce missing files and builds them as a tree of
 * steps. `compute_paths` calls itself for what a step still needs; a step that needs nothing more
 * becomes a leaf, whose cost covers its chain up to the root. The budget, leaves and unresolved
 * items in `search` are shared by all levels of the recursion. If `search.producers` is set, it
 * narrows the generators asked. The caller owns the returned roots, and `delete_paths` frees them
 * with their children.
 */
#include "update/ResourcePath.h"

#include "update/InternalUpdateApi.h"

#include <vornik/Logger.h>

#include <algorithm>
#include <memory>

namespace bvo {
namespace osmero {

ResourcePath::~ResourcePath()
{
    // Each child deletes its own children in turn, so deleting a root frees its tree. `parent` is
    // not owned.
    qDeleteAll(children);
}

bool exists(const FileSignature& signature, const ResourcePath* step)
{
    // Walks from `step` up to the root; a null `step`, as at the top of a search, yields nothing.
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

void ResourceProducers::add(const UpdateOperationGeneratorPtr& generator,
                            const QSet<UpdateOperationGeneratorPtr>& generators)
{
    // `m_order` takes in the whole set at each call, so a generator that was in `generators` at an
    // earlier call counts as added. Call this after each insertion into the set, not once after
    // several.
    if (m_order.contains(generator.data()))
        return;
    QList<FileSignature> outputs;
    if (generator->listOutputs(outputs)) {
        for (const FileSignature& output : qAsConst(outputs))
            m_byOutput.insert(output, generator);
    } else {
        // It can not name its outputs beforehand, so `candidates` offers it for every request.
        m_unlisted.append(generator);
    }
    // A set that grows may change its order.
    m_order.clear();
    int position = 0;
    for (const UpdateOperationGeneratorPtr& each : generators)
        m_order.insert(each.data(), position++);
}

QList<UpdateOperationGeneratorPtr> ResourceProducers::candidates(const QSet<FileSignature>& wanted) const
{
    QList<UpdateOperationGeneratorPtr> found = m_unlisted;
    for (const FileSignature& signature : wanted) {
        for (auto it = m_byOutput.constFind(signature); it != m_byOutput.cend() && it.key() == signature; ++it) {
            if (!found.contains(it.value()))
                found.append(it.value());
        }
    }
    // Restores the set's own order, so the search asks generators in the same sequence as it would
    // without `producers`.
    std::sort(found.begin(), found.end(), [this](const UpdateOperationGeneratorPtr& a, const UpdateOperationGeneratorPtr& b) {
        return m_order.value(a.data()) < m_order.value(b.data());
    });
    return found;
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
    // The empty list is also the answer when nothing yields the missing items; `search` tells a
    // caller more.
    if (missing.isEmpty())
        return result;

    // A generator that yields none of the missing items adds no step.
    const QList<UpdateOperationGeneratorPtr> asked =
        search.producers ? search.producers->candidates(missing) : generators.values();
    for (const UpdateOperationGeneratorPtr& generator : asked) {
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

        // Only a usable generator costs a step, and the step stays spent even if it is dropped
        // below for want of its inputs.
        --search.stepsLeft;
        std::unique_ptr<ResourcePath> step(new ResourcePath);
        step->parent = parent;
        // Costs add up along the chain: under a parent of cost 100, outputs of 30 and 20 bytes
        // give 150.
        step->cost = parent ? parent->cost : 0;
        step->depth = parent ? parent->depth + 1 : 0;
        QSet<FileSignatureSized>& requested = step->requestedOutputs[generator];
        for (const FileSignatureSized& output : outputs) {
            requested.insert(output);
            step->cost += output.size();
            step->yield.insert(output);
        }

        if (!remaining.isEmpty()) {
            // The step's `yield` must be complete by now, as the levels below read it through
            // `exists`.
            const QList<ResourcePath*> children =
                compute_paths(api, generators, remaining, search, step.get(), depth + 1);
            // The step is dropped with nothing under it, so no pointer in `search.leaves` refers
            // to a deleted step.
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

// The template's body is visible only here, so each item type used elsewhere needs its own
// instantiation.
template QList<ResourcePath*> compute_paths<FileSignature>(InternalUpdateApi*, const QSet<UpdateOperationGeneratorPtr>&,
                                                           const QSet<FileSignature>&, ResourcePathSearch&,
                                                           ResourcePath*, int);
template QList<ResourcePath*> compute_paths<FileSignatureSized>(InternalUpdateApi*,
                                                                const QSet<UpdateOperationGeneratorPtr>&,
                                                                const QSet<FileSignatureSized>&, ResourcePathSearch&,
                                                                ResourcePath*, int);

} // namespace osmero
} // namespace bvo
