/*
 * Joins and splits "/"-separated path text without touching the disk.
 */
#include <vornik/Path.h>

namespace bvo {

QString operator/(const QString& left, const QString& right)
{
    if (left.isEmpty())
        return right;
    if (right.isEmpty())
        return left;
    // Slashes at the joint collapse to one: "a//" and "/b" give "a/b", "/" and "b" give "/b".
    int end = left.size();
    while (end > 0 && left.at(end - 1) == QLatin1Char('/'))
        --end;
    int start = 0;
    while (start < right.size() && right.at(start) == QLatin1Char('/'))
        ++start;
    return left.leftRef(end) + QLatin1Char('/') + right.midRef(start);
}

QStringList bv_path_to_nodes_list(const QString& path)
{
    return path.split(QLatin1Char('/'), Qt::SkipEmptyParts);
}

} // namespace bvo
