#pragma once

#include "LoopbackSink.h"

#include <QList>
#include <QString>

// An HTTP proxy on 127.0.0.1 (sinks/connect_proxy.py) that opens no tunnel
// for https: a CONNECT without credentials gets 407, one with credentials
// the refusal status, 401 as tinyproxy refuses a wrong password, 407 as
// squid does, or any other status a proxy sends. It records each CONNECT.
class ConnectRefusingProxy : public LoopbackSink
{
public:
    struct Connect
    {
        QString target; // "host:port"
        bool credentials = false;
        int status = 0;
    };

    explicit ConnectRefusingProxy(int refusal);

    QList<Connect> connects() const;
};
