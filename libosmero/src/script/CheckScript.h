#pragma once

#include <bvo/osmero/OsmeroApi.h>

#include <memory>

namespace bvo {
namespace osmero {

class Project;
class ScriptEngine;

// The project's check script, "script/check" in its system directory as
// the last update left it: it may ask for an update that nothing else sees,
// never take one away. It runs on the calling thread, which serves all its
// events every 100 ms meanwhile so that abort() can end it.
class CheckScript
{
public:
    enum class Result {
        NoUpdateAsked, // no script, or it did not ask
        UpdateAsked,   // it left FORCE_UPDATE as the boolean true
        Failed,        // there, but it could not be read or run, or was aborted
    };

    // `api` gives the script the engine's services.
    explicit CheckScript(const OsmeroApi& api);
    ~CheckScript();

    Result run(const Project& project);
    // Ends a running script (from a nested event loop of its thread); a
    // later run() fails at once.
    void abort();

private:
    OsmeroApi m_api;
    std::unique_ptr<ScriptEngine> m_engine; // while run() runs
    bool m_aborted = false;
};

} // namespace osmero
} // namespace bvo
