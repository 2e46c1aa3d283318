#pragma once

#include <vornik/LogBound.h>

#include <QByteArray>
#include <QString>

namespace bvo {
namespace osmero {

// What one script's run writes to the log: the text of its print() calls
// and, line by line, what the programs it runs write, at level 7; and,
// under the Scope of bound(), the engine's own lines that its calls cause,
// each cut short, since they may quote the names, values and paths the
// script gave. A script comes from the update center, or from the player
// for the check script, and its programs from wherever it says, so all of
// it is bounded: past Bound characters, one line at level 4 says the rest
// is cut, and nothing more of it is logged. (The logger escapes every
// line's control characters.) Used on the script's thread.
class ScriptOutput
{
public:
    static constexpr int Bound = 1 << 20;

    ScriptOutput();

    // One record of the script's text.
    void print(const QString& text);

    // For a Scope while the script's calls run.
    LogBound* bound() { return &m_bound; }

    // The output of one program, fed as it comes: each line becomes a
    // record, and a last line without its line end one at end().
    class Relay
    {
    public:
        explicit Relay(ScriptOutput* output) : m_output(output) {}
        Relay(const Relay&) = delete;
        Relay& operator=(const Relay&) = delete;
        ~Relay() { end(); }

        void take(const QByteArray& bytes);
        void end();

    private:
        ScriptOutput* m_output; // not owned
        QByteArray m_line;      // written, its line end still to come
    };

private:
    LogBound m_bound;
};

} // namespace osmero
} // namespace bvo
