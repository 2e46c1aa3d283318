#pragma once

#include <vornik/VornikExport.h>

#include <QString>
#include <QStringList>

namespace bvo {

// Joins two parts of a path or URL with exactly one "/": slashes at the end
// of left and at the start of right are dropped first. An empty part gives
// the other one unchanged, so joining a tree path that starts at the root
// (empty) with a name gives the bare name.
//   "a/" / "/b" -> "a/b"    "" / "b" -> "b"    "/" / "tmp" -> "/tmp"
//   "http://host/" / "projects" -> "http://host/projects"
// Code outside namespace bvo brings it in with `using bvo::operator/;`.
VORNIK_EXPORT QString operator/(const QString& left, const QString& right);

// Splits a tree path into its node names, in order. Empty names (from a
// leading, trailing or doubled "/") are dropped: "data//maps/a.bin/" gives
// data, maps, a.bin; the empty path gives no name.
VORNIK_EXPORT QStringList bv_path_to_nodes_list(const QString& path);

} // namespace bvo
