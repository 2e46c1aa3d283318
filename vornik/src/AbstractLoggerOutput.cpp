/*
 * Gives a logger output a DefaultLogFormatter to start with.
 */
#include <vornik/AbstractLoggerOutput.h>

namespace bvo {

AbstractLoggerOutput::AbstractLoggerOutput() : m_formatter(new DefaultLogFormatter)
{
}

} // namespace bvo
