#include "service/ElevatedOperations.h"

#include "messaging/MSCommandRegistration.h"
#include "service/ElevatedOperationCommand.h"
#include "service/ElevatedOperationFinishedCommand.h"

namespace bvo {
namespace osmero {

namespace {
// With the model, which every program that sends or runs operations links.
const MSCommandRegistration<ElevatedOperationCommand> request("ELEVATEDOPERATION", "ElevatedOperationCommandCreator");
const MSCommandRegistration<ElevatedOperationFinishedCommand> answer("ELEVATEDOPERATIONFINISHED",
                                                                     "ElevatedOperationFinishedCommandCreator");
} // namespace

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
