#pragma once

#include <vornik/VornikExport.h>

#include <QString>

namespace bvo {

// Bounds what one thread logs while it works for an outsider, such as an
// update script whose calls the program's own lines quote: each line is
// cut to LineLength characters and counts against the characters left;
// the line that would pass them is replaced by `cutLine` (level 4), and
// nothing more is logged while the bound stands. A Scope puts a bound on
// the thread that makes it, until it goes; a bound is used on one thread
// at a time.
class VORNIK_EXPORT LogBound
{
public:
    static constexpr int LineLength = 512;

    LogBound(int characters, const QString& cutLine);

    // Counts `characters` of the outsider's own text, logged whole (under
    // a Scope of no bound): how many of them may be logged. Where that is
    // fewer, the caller logs those, then calls cut().
    int takeWhole(int characters);
    // Logs the cut line, once; nothing more is logged under the bound.
    void cut();
    int left() const { return m_cut ? 0 : m_left; }

    // `text` as one of the program's lines quotes it: at most LineLength
    // characters and a note of how long it was.
    static QString quoted(const QString& text);

    // The bound on the calling thread; null for none.
    static LogBound* current();

    class VORNIK_EXPORT Scope
    {
    public:
        // `bound` null: no bound on the thread while this scope stands.
        explicit Scope(LogBound* bound);
        ~Scope();
        Scope(const Scope&) = delete;
        Scope& operator=(const Scope&) = delete;

    private:
        LogBound* m_previous;
    };

private:
    friend class Logger;
    // What the logger writes for a line under this bound: false for
    // nothing, otherwise `message` and `level` as they are to be written.
    bool admit(QString& message, int& level);

    int m_left;
    bool m_cut = false;
    const QString m_cutLine;
};

} // namespace bvo
