/*
 * Holds the ids of completed run-once sections in memory, from one read of the cache file at
 * construction to one write at destruction, and rewrites annotated scripts to use them. The
 * rewriting is static and touches no state. The code it generates calls has_run() and
 * flag_as_run() on the global _SECTION_MANAGER, so an expanded script needs an object under that
 * name.
 */
#include "script/ScriptEngineSectionsManager.h"

#include "local/ProjectFileReader.h"

#include <bvo/osmero/OsmeroApi.h>
#include <bvo/osmero/Project.h>

#include <vornik/Filesystem.h>
#include <vornik/Logger.h>

#include <QRegularExpression>
#include <QTextStream>

namespace bvo {
namespace osmero {

ScriptEngineSectionsManager::ScriptEngineSectionsManager(OsmeroApi* api)
{
    const QSharedPointer<Project> project = api ? api->project() : QSharedPointer<Project>();
    if (!project)
        return;
    m_path = project->systemDirectory().absoluteFilePath(QStringLiteral("script/sections_cache"));
    m_files = project->files();
    m_ownership = project->rights().ownership();
    QByteArray content;
    ProjectFileReader reader(*project, ProjectFileReader::Record);
    // A missing file is no refusal: m_path stays set and the destructor writes the file. After any
    // other failed read the cleared path makes the destructor skip the save.
    if (!reader.read(m_path, &content) && !reader.missing()) {
        m_refusal = reader.refusal();
        m_path.clear();
        return;
    }
    // Splitting empty content would give one empty entry, and has_run("") would then be true.
    if (content.isEmpty())
        return;
    for (const QByteArray& line : content.split('\n'))
        m_ids << QString::fromLocal8Bit(line.constData()).simplified();
}

ScriptEngineSectionsManager::~ScriptEngineSectionsManager()
{
    if (m_path.isEmpty())
        return;
    if (!m_files.saveContent(m_ids.join(QLatin1Char('\n')).toLocal8Bit(), m_path,
                             Filesystem::Overwrite | m_ownership))
        BV_LOG(4, QStringLiteral("Can't save script sections"));
}

bool ScriptEngineSectionsManager::has_run(const QString& id) const
{
    return m_ids.contains(id.simplified());
}

void ScriptEngineSectionsManager::flag_as_run(const QString& id)
{
    const QString simplified = id.simplified();
    if (!m_ids.contains(simplified))
        m_ids << simplified;
}

QByteArray ScriptEngineSectionsManager::expand_script_sections_annotations(const QByteArray& script, bool* ok)
{
    // The id can hold only letters and digits, so it needs no escaping inside the generated
    // quotes. "//@RUN_ONCE my-id" does not match and stays an ordinary script comment.
    static const QRegularExpression annotation(QStringLiteral("^//@([A-Z_]+)\\s*([a-zA-Z0-9]*)\\s*$"));
    if (ok)
        *ok = true;
    QByteArray output;
    QStringList open;
    QTextStream lines(script);
    QString line;
    while (lines.readLineInto(&line)) {
        const QRegularExpressionMatch match = annotation.match(line);
        if (!match.hasMatch()) {
            output += line.toUtf8() + '\n';
            continue;
        }
        const QString name = match.captured(1);
        const QString id = match.captured(2);
        if (name == QLatin1String("RUN_ONCE")) {
            output += QStringLiteral("if(_SECTION_MANAGER.has_run(\"%1\")){print('Section %1 already executed')}else{\n")
                          .arg(id)
                          .toUtf8();
            open << id;
        } else if (name == QLatin1String("END_RUN_ONCE")) {
            if (open.isEmpty()) {
                BV_LOG(5, QStringLiteral("Malformed script"));
                if (ok)
                    *ok = false;
                return QByteArray();
            }
            // The mark comes last in the else block, so an exception earlier in the section leaves
            // it unmarked. Sections nest: after a and b are opened, the first end closes b.
            output += QStringLiteral("_SECTION_MANAGER.flag_as_run(\"%1\");\n}\n").arg(open.takeLast()).toUtf8();
        } else {
            BV_LOG(4, QStringLiteral("SCRIPT : invalid annotation ") + name);
        }
    }
    return output;
}

} // namespace osmero
} // namespace bvo
