/*
 * Checks that a path is a plain relative one before it is joined to a folder. The rules for the
 * whole text run first, then those for each "/"-separated name, and the first rule broken is the
 * one returned. The check of a single name and the join both build on the path check, so a change
 * to its rules reaches them too. It works on text alone and never looks at the disk.
 */
#include <vornik/PathGate.h>

#include <QDir>

namespace bvo {

namespace {

bool isControl(QChar c)
{
    return c.unicode() < 0x20 || c.unicode() == 0x7F;
}

bool startsWithDrive(const QString& path)
{
    // The size test comes first, as it keeps both at() calls in range. "c:x" matches, "1:x" does
    // not.
    return path.size() >= 2 && path.at(1) == QLatin1Char(':') && path.at(0).unicode() < 0x80
           && path.at(0).isLetter();
}

// The rules every component of a path, and every name, must keep.
PathGate::Rule checkCharacters(const QString& path)
{
    if (path.isEmpty())
        return PathGate::EmptyPath;
    for (const QChar c : path) {
        if (isControl(c))
            return PathGate::ControlCharacter;
    }
    for (int i = 0; i < path.size(); ++i) {
        const QChar c = path.at(i);
        // A high surrogate followed by a low one is a pair, and both are passed over; any other
        // surrogate stands alone.
        if (c.isHighSurrogate() && i + 1 < path.size() && path.at(i + 1).isLowSurrogate())
            ++i;
        else if (c.isSurrogate())
            return PathGate::LoneSurrogate;
    }
    if (path.contains(QLatin1Char('\\')))
        return PathGate::Backslash;
    if (path.startsWith(QLatin1Char('/')) || startsWithDrive(path))
        return PathGate::AbsolutePath;
    return PathGate::Accepted;
}

PathGate::Rule checkComponent(const QStringRef& name)
{
    if (name.isEmpty())
        return PathGate::EmptyComponent;
    if (name == QLatin1String("."))
        return PathGate::CurrentComponent;
    if (name == QLatin1String(".."))
        return PathGate::ParentComponent;
    // The test on the whole path sees only its start, so "a/c:x" is caught here.
    if (startsWithDrive(name.toString()))
        return PathGate::DriveName;
    return PathGate::Accepted;
}

} // namespace

PathGate::Rule PathGate::check(const QString& relativePath)
{
    const Rule rule = checkCharacters(relativePath);
    if (rule != Accepted)
        return rule;
    // Empty parts are kept, so "a//b" and "a/" yield an empty name and are turned down.
    const QVector<QStringRef> names = relativePath.splitRef(QLatin1Char('/'));
    for (const QStringRef& name : names) {
        const Rule r = checkComponent(name);
        if (r != Accepted)
            return r;
    }
    return Accepted;
}

PathGate::Rule PathGate::checkName(const QString& name)
{
    const Rule rule = check(name);
    // "a/" fails the path check as an empty component; for a single name the separator is the
    // clearer reason. "/a" still comes back as AbsolutePath.
    if (rule == EmptyComponent)
        return SeparatorInName;
    if (rule == Accepted && name.contains(QLatin1Char('/')))
        return SeparatorInName;
    return rule;
}

QString PathGate::ruleText(Rule rule)
{
    switch (rule) {
    case Accepted:
        return QStringLiteral("accepted");
    case EmptyPath:
        return QStringLiteral("the path is empty");
    case ControlCharacter:
        return QStringLiteral("the path holds a control character");
    case LoneSurrogate:
        return QStringLiteral("the path holds a lone UTF-16 surrogate");
    case Backslash:
        return QStringLiteral("the path holds a backslash");
    case AbsolutePath:
        return QStringLiteral("the path is absolute");
    case EmptyComponent:
        return QStringLiteral("the path holds an empty name");
    case CurrentComponent:
        return QStringLiteral("the path holds a \".\" name");
    case ParentComponent:
        return QStringLiteral("the path holds a \"..\" name");
    case DriveName:
        return QStringLiteral("the path holds a name that starts with a drive letter and \":\"");
    case SeparatorInName:
        return QStringLiteral("the name holds a \"/\"");
    }
    return QStringLiteral("unknown rule %1").arg(int(rule));
}

QString PathGate::join(const QString& directory, const QString& relativePath, Rule* rule)
{
    const Rule r = check(relativePath);
    // Set on success as well; the caller may pass null.
    if (rule)
        *rule = r;
    if (r != Accepted)
        return QString();
    // Without this case an empty directory would turn "a" into "/a", a path from the root.
    if (directory.isEmpty())
        return relativePath;
    const QString base = QDir::cleanPath(directory);
    // cleanPath leaves a trailing "/" only on a root, where adding another would give "//a".
    return base.endsWith(QLatin1Char('/')) ? base + relativePath : base + QLatin1Char('/') + relativePath;
}

} // namespace bvo
