#pragma once

#include "messaging/AbstractOsmeroMSCommand.h"

#include <QString>

namespace bvo {
namespace osmero {

// "GET_COMPONENTS_LIST": asks for the components of a project.
class GetComponentsListMSCommand : public AbstractOsmeroMSCommand
{
public:
    GetComponentsListMSCommand();
    explicit GetComponentsListMSCommand(const QString& project);

    QString project() const { return m_project; }

    bool parse(const QVariantMap& message) override;
    QByteArray build() const override;

private:
    QString m_project;
};

} // namespace osmero
} // namespace bvo
