/*
 * Holds a table of update policies keyed by path, with one default for paths that have no entry,
 * and reads and writes it as text. load() splits the file into lines and decodes each one on its
 * own before merging it into the table, so one bad line costs only itself. save() builds the whole
 * content in memory first and writes it in one go. policy() answers from memory and sees a file
 * only after a load() on the same object.
 */
#include "local/FileUpdatePolicy.h"

#include "local/ProjectFileReader.h"

#include <bvo/osmero/ElevatedOperationsManager.h>

#include <vornik/Filesystem.h>
#include <vornik/Logger.h>

#include <QMetaEnum>

#include <cerrno>
#include <QTextCodec>

namespace bvo {
namespace osmero {

namespace {

const QString DefaultPolicyKey = QStringLiteral("__default_policy");

// Lines are UTF-8, cut at a NUL; a line that is not (a file written in
// Latin-1 before) still reads as Latin-1.
QString lineText(const QByteArray& piece)
{
    const QByteArray bytes = piece.left(int(qstrnlen(piece.constData(), uint(piece.size()))));
    QTextCodec::ConverterState state;
    // 106 is the registered number of UTF-8. A lone byte E9 does not decode, so the state counts
    // an invalid character and the line is read as Latin-1, giving "é".
    const QString text = QTextCodec::codecForMib(106)->toUnicode(bytes.constData(), bytes.size(), &state);
    return state.invalidChars == 0 ? text : QString::fromLatin1(bytes);
}

} // namespace

FileUpdatePolicy::FileUpdatePolicy(const QString& path) : m_path(path)
{
}

FileUpdatePolicy::Policy FileUpdatePolicy::policy(const QString& path) const
{
    return m_policies.value(path, m_defaultPolicy);
}

void FileUpdatePolicy::setPolicy(const QString& path, Policy policy)
{
    m_policies.insert(path, policy);
}

void FileUpdatePolicy::setDefaultPolicy(Policy policy)
{
    m_defaultPolicy = policy;
}

bool FileUpdatePolicy::load(ProjectFileReader* reader)
{
    QByteArray content;
    m_refusal.clear();
    if (reader && !reader->read(m_path, &content)) {
        // An empty refusal with a false result means the file is simply missing; a filled one
        // means it is there but could not be read.
        m_refusal = reader->missing() ? QString() : reader->refusal();
        return false;
    }
    if (!reader && !bvo::ConfinedFilesystem().read(m_path, ProjectFileReader::MaxRecordSize, &content)) {
        if (bvo::Filesystem::lastErrorNumber() != ENOENT)
            m_refusal = bvo::Filesystem::lastError();
        return false;
    }
    // Read as text: carriage returns dropped.
    content.replace('\r', QByteArray());
    const QMetaEnum names = QMetaEnum::fromType<Policy>();
    for (const QByteArray& piece : content.split('\n')) {
        const QString line = lineText(piece);
        // No policy name holds "=": a path may. Blanks inside a path are
        // its own.
        const int sep = line.lastIndexOf(QLatin1Char('='));
        if (sep < 0)
            continue;
        // Splitting at the last "=" turns "a=b.txt = neverupdate" into the key "a=b.txt" and the
        // name "neverupdate", which matches NeverUpdate whatever its case and gives 3.
        const QString key = line.left(sep).trimmed();
        const QString name = line.mid(sep + 1).simplified();
        // Policy values start at 0, so -1 can stand for no match and also keeps the search going.
        int value = -1;
        for (int i = 0; i < names.keyCount() && value < 0; ++i) {
            if (name.compare(QLatin1String(names.key(i)), Qt::CaseInsensitive) == 0)
                value = names.value(i);
        }
        if (value < 0) {
            BV_LOG(4, QStringLiteral("%1 : %2 is not a valid policy").arg(key, name));
            continue;
        }
        // A path listed twice keeps its last line, and entries set before the load stay unless the
        // file names them.
        if (key == DefaultPolicyKey)
            m_defaultPolicy = Policy(value);
        else
            m_policies.insert(key, Policy(value));
    }
    return true;
}

bool FileUpdatePolicy::save(const bvo::ConfinedFilesystem& files, bvo::FilesystemOptionsFlags ownership,
                            ElevatedOperationsManager* manager)
{
    const QMetaEnum names = QMetaEnum::fromType<Policy>();
    QByteArray content;
    // A default read from the file must survive a rewrite.
    if (m_defaultPolicy != Restore)
        content += DefaultPolicyKey.toLatin1() + '=' + names.valueToKey(m_defaultPolicy) + '\n';
    for (auto it = m_policies.cbegin(); it != m_policies.cend(); ++it) {
        // One line per entry: a path that would not read back is refused.
        if (it.key().trimmed() != it.key() || it.key().contains(QLatin1Char('\n'))
            || it.key().contains(QLatin1Char('\r')) || it.key().contains(QChar(0))) {
            BV_LOG(5, QStringLiteral("Can not save the policy of \"%1\"").arg(it.key()));
            // Returns before anything is written, so the file on disk keeps its previous content.
            return false;
        }
        content += it.key().toUtf8() + '=' + names.valueToKey(it.value()) + '\n';
    }
    if (files.saveContent(content, m_path, bvo::Filesystem::Text | bvo::Filesystem::Overwrite | ownership))
        return true;
    // The elevated write is tried only after the direct one has failed.
    return manager && manager->write(m_path, content, false);
}

} // namespace osmero
} // namespace bvo
