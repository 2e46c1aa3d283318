/*
 * Converts between a project name and the single "project" field of a GET_COMPONENTS_LIST message.
 */
#include "messaging/GetComponentsListMSCommand.h"

namespace bvo {
namespace osmero {

GetComponentsListMSCommand::GetComponentsListMSCommand() : AbstractOsmeroMSCommand("GET_COMPONENTS_LIST")
{
}

GetComponentsListMSCommand::GetComponentsListMSCommand(const QString& project)
    : AbstractOsmeroMSCommand("GET_COMPONENTS_LIST"), m_project(project)
{
}

bool GetComponentsListMSCommand::parse(const QVariantMap& message)
{
    m_project = message.value(QStringLiteral("project")).toString();
    // An absent field and an empty one both read as an empty string, so both are refused; build()
    // makes no such check.
    return !m_project.isEmpty();
}

QByteArray GetComponentsListMSCommand::build() const
{
    QVariantMap fields;
    fields.insert(QStringLiteral("project"), m_project);
    return variant_to_message(fields);
}

} // namespace osmero
} // namespace bvo
