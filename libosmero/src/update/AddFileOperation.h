#pragma once

#include <bvo/osmero/_ProjectNodeBase.h>
#include <vornik/VersionNumber.h>

#include "update/UpdateOperation.h"

#include <QByteArray>
#include <QString>

namespace bvo {
namespace osmero {

class NextVersionNode;

// Installs one file of the target version: moves the file with the right
// content from the resources caches to its place in the project, reports
// the new node and gives the file its attributes.
class AddFileOperation : public UpdateOperation
{
    Q_OBJECT

public:
    // The progress units of one file.
    static constexpr quint64 Units = 10;

    // `input` is the node's path and content, the text of the path shared
    // with whoever gave it; `version` is the one the installed node will
    // carry.
    AddFileOperation(InternalUpdateApi* api, const NextVersionNode& node, const FileSignature& input,
                     const bvo::VersionNumber& version);

    QString pathOnDisk() const { return m_pathOnDisk; }
    QString toString() const override;

protected:
    bool doExecute() override;

private:
    // Records the write error for `destination`, with the reason when one
    // is known; always false.
    bool ioerror(const QString& source, const QString& destination, const QString& reason = QString());

    bvo::VersionNumber m_version;
    QByteArray m_component;
    _ProjectNodeBase::FileAttributes m_flags;
    QString m_pathOnDisk;
};

} // namespace osmero
} // namespace bvo
