/*
 * Fills %(name) placeholders in a text from a map of values, in one pass from left to right, and
 * finds the name of the user the process runs as.
 */
#include <vornik/Strings.h>

#include <QtGlobal>

#include <pwd.h>
#include <unistd.h>

namespace bvo {

QString bv_string_replace(const QString& text, const QVariantMap& values)
{
    static const QString open = QStringLiteral("%(");
    QString result;
    result.reserve(text.size());
    int from = 0;
    while (from < text.size()) {
        const int start = text.indexOf(open, from);
        if (start < 0)
            break;
        const int end = text.indexOf(QLatin1Char(')'), start + open.size());
        if (end < 0)
            break;
        const QString name = text.mid(start + open.size(), end - start - open.size());
        // For "%(a %(b)" the name read is "a %(b"; when that is unknown, the search resumes inside
        // it and still fills %(b).
        result += text.midRef(from, start - from);
        const auto value = values.constFind(name);
        if (value != values.constEnd()) {
            // Inserted text is not scanned again, so a value holding "%(" cannot trigger further
            // replacement.
            result += value->toString();
            from = end + 1;
        } else {
            // Unknown: keep "%(" and look for the next placeholder after it.
            result += open;
            from = start + open.size();
        }
    }
    result += text.midRef(from);
    return result;
}

QString bv_user_name()
{
    if (const passwd* entry = getpwuid(getuid()))
        return QString::fromLocal8Bit(entry->pw_name);
    const QString user = qEnvironmentVariable("USER");
    return user.isEmpty() ? qEnvironmentVariable("LOGNAME") : user;
}

} // namespace bvo
