/*
 * Builds two tables of paths with the gate's expected verdict, one of refusals that each name the
 * rule broken, one of paths it accepts. Each call returns a fresh vector, and no state is shared.
 * The tables belong together: several accepted rows are near misses of refused ones, such as
 * "a..b" beside ".." and "ab:c" beside "a/b:".
 */
#include "HostilePaths.h"

using bvo::PathGate;

QVector<HostilePath> hostilePaths()
{
    // Rows that break several rules pin down which one is reported: "C:\Windows\x" gives Backslash
    // and not AbsolutePath, "/../x" gives AbsolutePath and not ParentComponent, "//server/share"
    // gives AbsolutePath and not EmptyComponent. Reordering the gate's checks can therefore fail
    // these rows. "a/../a" is refused although it resolves to "a": the rule looks at the
    // components, not at where the path ends up.
    return {
        {"empty", QString(), PathGate::EmptyPath},
        {"NUL inside", QStringLiteral("a") + QChar(0) + QStringLiteral(".txt"), PathGate::ControlCharacter},
        {"line feed", QStringLiteral("a\nb"), PathGate::ControlCharacter},
        {"escape", QStringLiteral("a\x1b[2Jb"), PathGate::ControlCharacter},
        {"delete", QStringLiteral("a\x7f"), PathGate::ControlCharacter},
        {"lone high surrogate", QStringLiteral("a") + QChar(0xD800) + QStringLiteral(".txt"), PathGate::LoneSurrogate},
        {"lone low surrogate last", QStringLiteral("d/x") + QChar(0xDC00), PathGate::LoneSurrogate},
        {"surrogates in the wrong order", QString(QChar(0xDE00)) + QChar(0xD83D), PathGate::LoneSurrogate},
        {"backslash separator", QStringLiteral("a\\b"), PathGate::Backslash},
        {"backslash parent", QStringLiteral("..\\x"), PathGate::Backslash},
        {"backslash root", QStringLiteral("\\x"), PathGate::Backslash},
        {"drive and backslash", QStringLiteral("C:\\Windows\\x"), PathGate::Backslash},
        {"absolute", QStringLiteral("/etc/passwd"), PathGate::AbsolutePath},
        {"network path", QStringLiteral("//server/share"), PathGate::AbsolutePath},
        {"root parent", QStringLiteral("/../x"), PathGate::AbsolutePath},
        {"drive", QStringLiteral("C:/Windows/x"), PathGate::AbsolutePath},
        {"drive relative", QStringLiteral("c:x"), PathGate::AbsolutePath},
        {"doubled slash", QStringLiteral("a//b"), PathGate::EmptyComponent},
        {"trailing slash", QStringLiteral("a/"), PathGate::EmptyComponent},
        {"dot", QStringLiteral("."), PathGate::CurrentComponent},
        {"dot first", QStringLiteral("./a"), PathGate::CurrentComponent},
        {"dot inside", QStringLiteral("a/./b"), PathGate::CurrentComponent},
        {"parent", QStringLiteral(".."), PathGate::ParentComponent},
        {"parent first", QStringLiteral("../x"), PathGate::ParentComponent},
        {"climbs out", QStringLiteral("a/../../x"), PathGate::ParentComponent},
        {"climbs and returns", QStringLiteral("a/../a"), PathGate::ParentComponent},
        {"parent last", QStringLiteral("a/.."), PathGate::ParentComponent},
        {"drive-like name below the root", QStringLiteral("a/b:"), PathGate::DriveName},
        {"drive-like name inside", QStringLiteral("d/C:a/x"), PathGate::DriveName},
    };
}

QVector<HostilePath> acceptedPaths()
{
    // U+1F600 is the UTF-16 pair D83D DE00, accepted here in that order and refused above when
    // reversed. Dots matter only when they are the whole component, "." or "..", so "..." passes.
    // The refused rows have a colon right after a single leading letter of a component, which
    // "ab:c" does not.
    return {
        {"plain", QStringLiteral("a.txt"), PathGate::Accepted},
        {"below", QStringLiteral("a/b/c.bin"), PathGate::Accepted},
        {"dots inside a name", QStringLiteral("a..b"), PathGate::Accepted},
        {"three dots", QStringLiteral("..."), PathGate::Accepted},
        {"hidden", QStringLiteral(".hidden/.x"), PathGate::Accepted},
        {"non-ASCII", QStringLiteral("voix-français/été.ogg"), PathGate::Accepted},
        {"CJK", QStringLiteral("データ/名前.bin"), PathGate::Accepted},
        {"beyond the BMP", QStringLiteral("emoji-\U0001F600/x"), PathGate::Accepted},
        {"blanks", QStringLiteral(" a b / c "), PathGate::Accepted},
        {"tilde", QStringLiteral("~/x"), PathGate::Accepted},
        {"quotes and colon", QStringLiteral("it's \"x\"/ab:c"), PathGate::Accepted},
    };
}
