/*
 * Carries an error as a type, a message and keyed values, where a key may hold several values.
 */
#include <bvo/osmero/OsmeroError.h>

namespace bvo {
namespace osmero {

OsmeroError::OsmeroError(UpdateErrorType type, const QString& message)
    : m_type(type)
    , m_message(message)
{
}

// Callable on lvalues only, so a chain of set() calls never returns a reference to a dying
// temporary.
OsmeroError& OsmeroError::set(UpdateErrorType type, const QString& message) &
{
    // Values set earlier stay.
    m_type = type;
    m_message = message;
    return *this;
}

OsmeroError& OsmeroError::set(UpdateErrorValue key, const QVariant& value) &
{
    // The new value goes before the values the key already holds.
    m_values.insert(key, value);
    return *this;
}

QVariant OsmeroError::get(UpdateErrorValue key) const
{
    // Gives the latest value inserted for the key, or an invalid QVariant if there is none, which
    // cause() turns into an empty string.
    return m_values.value(key);
}

QString OsmeroError::message() const
{
    return m_message;
}

QString OsmeroError::cause() const
{
    return get(CauseValue).toString();
}

OsmeroError::Values OsmeroError::vars() const
{
    return m_values;
}

} // namespace osmero
} // namespace bvo
