#pragma once

#include <bvo/osmero/ServiceFolder.h>

#include <QStringList>

namespace bvo {

class SimpleCommandLineParser;

namespace osmero {

// The command line osmero-service starts with, written by the engine and
// read by the service here alone: "--port=" and the port of the engine's
// server, then for each folder the service may act in "--allow=" and its
// path, or for a folder the run opened "--allow-opened=" and its device,
// inode, owner and path, joined by ':'. A service built before
// "--allow-opened" ignores it, and so refuses every path in that folder as
// lying outside the ones it was given.
class ServiceCommandLine
{
public:
    static QStringList arguments(quint16 port, const ServiceFolders& folders);
    // The folders a command line gives; a value that is no absolute path,
    // or whose numbers do not read, is left out: the service acts nowhere
    // for it.
    static ServiceFolders folders(const bvo::SimpleCommandLineParser& parser);
};

} // namespace osmero
} // namespace bvo
