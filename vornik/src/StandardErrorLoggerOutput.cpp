/*
 * Formats a log record and writes it to stderr as one UTF-8 line.
 */
#include <vornik/StandardErrorLoggerOutput.h>

#include <cstdio>

namespace bvo {

void StandardErrorLoggerOutput::write(const LogRecord& record)
{
    const QByteArray line = formatter()->format(record).toUtf8() + '\n';
    std::fwrite(line.constData(), 1, size_t(line.size()), stderr);
}

} // namespace bvo
