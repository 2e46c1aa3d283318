/*
 * Describes a folder the service may act in, by path alone or with the identity and owner of the
 * opened directory.
 */
#include <bvo/osmero/ServiceFolder.h>

namespace bvo {
namespace osmero {

ServiceFolder::ServiceFolder(const QString& path) : m_path(path)
{
}

ServiceFolder::ServiceFolder(const QString& path, const bvo::ConfinedDirectory::Identity& identity, uid_t owner)
    : m_path(path), m_opened(true), m_identity(identity), m_owner(owner)
{
}

bool ServiceFolder::operator==(const ServiceFolder& other) const
{
    // The same path with another inode is a different folder, which makes the provider stop a
    // running service.
    return m_path == other.m_path && m_opened == other.m_opened && m_identity == other.m_identity
           && m_owner == other.m_owner;
}

} // namespace osmero
} // namespace bvo
