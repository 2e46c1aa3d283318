#include "service/ElevatedOperations.h"

namespace bvo {
namespace osmero {

ElevatedOperation::~ElevatedOperation() = default;

ElevatedCopyOperation::ElevatedCopyOperation(const QString& source, const QString& dest, bool recursive, bool overwrite)
    : source(source), dest(dest), recursive(recursive), overwrite(overwrite)
{
}

ElevatedRemoveOperation::ElevatedRemoveOperation(const QString& path, bool recursive)
    : path(path), recursive(recursive)
{
}

ElevatedExecuteOperation::ElevatedExecuteOperation(const QStringList& program, bool wait)
    : program(program), wait(wait)
{
}

ElevatedWriteOperation::ElevatedWriteOperation(const QString& file, const QByteArray& content, bool append)
    : file(file), content(content), append(append)
{
}

ElevatedMkpathOperation::ElevatedMkpathOperation(const QString& path) : path(path)
{
}

ElevatedSetFileAttributesOperation::ElevatedSetFileAttributesOperation(const QString& path) : path(path)
{
}

} // namespace osmero
} // namespace bvo
