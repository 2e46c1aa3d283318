// The answer of a proxy auto-configuration script ("PROXY host:port;
// DIRECT"), parsed by the PAC factory: the input is what the script returns.
#include "FuzzSupport.h"

#include <bvo/osmero/PacProxyFactory.h>

#include <QUrl>

OSMERO_FUZZ_INIT

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static auto* factory = new bvo::osmero::net::PacProxyFactory; // lives as long as the process
    // The answer as a script string literal, every character escaped.
    const QString answer = QString::fromUtf8(fuzzBytes(data, size));
    QString literal;
    literal.reserve(answer.size() * 6);
    for (const QChar c : answer)
        literal += QStringLiteral("\\u%1").arg(c.unicode(), 4, 16, QLatin1Char('0'));
    if (!factory->setScript(QStringLiteral("function FindProxyForURL(url, host) { return \"%1\"; }").arg(literal)))
        return 0;
    factory->queryProxy(QUrl(QStringLiteral("http://example.com/")));
    return 0;
}
