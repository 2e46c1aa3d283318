#pragma once

#include <vornik/VornikExport.h>

#include <QString>

namespace bvo {

// The one check for relative paths that come from outside input (an update
// center, an archive, a file on disk, a script): a path accepted here names
// something at or below the directory it is joined to, the same way on every
// system. The check is lexical; it does not look at the disk.
//
// Accepted: one or more names separated by single "/", each name neither
// empty, "." nor "..", with no "\", no control character and no lone UTF-16
// surrogate, and none
// starting with a drive letter and ":" (the first would make the path
// absolute on some systems, a later one a drive or a file stream).
class VORNIK_EXPORT PathGate
{
public:
    // Why a path was refused; each path gets the first rule it breaks, in
    // this order.
    enum Rule {
        Accepted = 0,
        EmptyPath,          // nothing to join
        ControlCharacter,   // NUL, a C0 control or DEL: cuts C strings, breaks line-based files and logs
        LoneSurrogate,      // half of a UTF-16 pair: no character, written to disk or a file as another name
        Backslash,          // a separator on some systems, a plain character on others
        AbsolutePath,       // starts with "/" or with a drive letter and ":"
        EmptyComponent,     // doubled or trailing "/"
        CurrentComponent,   // a "." name
        ParentComponent,    // a ".." name
        DriveName,          // a name below the first that starts with a drive letter and ":"
        SeparatorInName,    // a "/" in what must be one name (checkName only)
    };

    // Checks a relative path that came from outside input.
    static Rule check(const QString& relativePath);
    // Checks one name (a file, directory or project name): a path of exactly
    // one component.
    static Rule checkName(const QString& name);
    // Why, for errors and log lines.
    static QString ruleText(Rule rule);
    // Joins relativePath below directory (which the caller trusts), or
    // returns an empty string and sets *rule when the path is refused.
    static QString join(const QString& directory, const QString& relativePath, Rule* rule = nullptr);
};

} // namespace bvo
