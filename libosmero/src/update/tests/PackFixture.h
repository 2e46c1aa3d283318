#pragma once

// Content packs made in a test (entries deflated, stored as they are, or
// encoded as deltas against an older file, by the engine's own pack
// creator, laid back to back in one data file) and the update they are
// fetched for.

#include "EngineRun.h"
#include "local/ProjectDirectory.h"
#include "ozp/tests/PackTestHelpers.h"
#include "update/InternalUpdateApi.h"
#include "update/RessourcesManager.h"
#include "update/UpdateOperationQueue.h"
#include "update/UpdateProcess.h"

#include <TestFiles.h>
#include <WriteSink.h>
#include <bvo/osmero/Osmero.h>
#include <bvo/osmero/Project.h>
#include <bvo/osmero/Repository.h>
#include <bvo/osmero/ozp/OsmeroPack.h>
#include <bvo/osmero/ozp/OsmeroPackCreator.h>

#include <QCryptographicHash>
#include <QDirIterator>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QUuid>

#include <memory>

namespace packfixture {

using bvo::osmero::OsmeroPack;
using bvo::osmero::OsmeroPackCreator;

using packtest::md5;

// Text that compresses and deltas well: `lines` numbered lines, the line
// numbers in `changed` rewritten.
inline QByteArray text(int lines, const QString& tag = QString(), const QList<int>& changed = {})
{
    QByteArray bytes;
    for (int i = 0; i < lines; ++i)
        bytes += QStringLiteral("line %1 %2\n").arg(i).arg(changed.contains(i) ? tag : QString()).toUtf8();
    return bytes;
}

class PackWriter
{
public:
    PackWriter() { m_dictionary.uuid = QUuid::createUuid(); }

    // Appends an entry for `content` at `path`: a delta against
    // `dictionary` when one is given, stored as is with `stored`, deflated
    // otherwise. An empty header when the creator failed.
    OsmeroPack::Header add(const QString& path, const QByteArray& content, const QByteArray& dictionary = QByteArray(),
                           bool stored = false)
    {
        OsmeroPack::Header header;
        header.path = path;
        header.offset = quint64(m_data.size());
        header.md5 = md5(content);
        header.size = quint32(content.size());
        if (stored) {
            header.packedMd5 = header.md5;
            header.packedSize = header.size;
            m_data += content;
            m_dictionary.headers.append(header);
            return header;
        }
        const QString file = m_dir.filePath(QStringLiteral("content%1").arg(m_files));
        const QString old = m_dir.filePath(QStringLiteral("dictionary%1").arg(m_files++));
        if (!writeFile(file, content) || (!dictionary.isNull() && !writeFile(old, dictionary)))
            return OsmeroPack::Header();
        WriteSink packed;
        OsmeroPackCreator creator;
        const OsmeroPackCreator::CompressionResult result = dictionary.isNull()
            ? creator.doCompress(OsmeroPackCreator::DeltaCompressibleFile(file, path, header.md5, 0),
                                 &WriteSink::write, &packed)
            : creator.doCompressWithDictionary(
                  OsmeroPackCreator::DeltaCompressibleFile(file, old, path, header.md5, md5(dictionary), 0),
                  &WriteSink::write, &packed);
        if (!result)
            return OsmeroPack::Header();
        header.algorithms = result.algorithms;
        header.packedMd5 = md5(packed.bytes);
        header.packedSize = quint32(packed.bytes.size());
        if (!dictionary.isNull())
            header.dictionaryMd5 = md5(dictionary);
        m_data += packed.bytes;
        m_dictionary.headers.append(header);
        return header;
    }

    const QByteArray& data() const { return m_data; }
    // The entry's bytes as stored.
    QByteArray packed(const OsmeroPack::Header& header) const
    {
        return m_data.mid(int(header.offset), int(header.packedSize));
    }
    const OsmeroPack::Dictionary& dictionary() const { return m_dictionary; }

private:
    QTemporaryDir m_dir;
    int m_files = 0;
    QByteArray m_data;
    OsmeroPack::Dictionary m_dictionary;
};

// A loaded project of its own (and its own per-user cache) with an update
// process towards version 2, whose resources cache receives the downloads.
class UpdateFixture
{
public:
    UpdateFixture()
    {
        m_name = QStringLiteral("retrieval-") + QFileInfo(m_dir.path()).fileName();
        reload();
        bvo::osmero::RemoteProject::Update update;
        update.version = bvo::VersionNumber(QStringLiteral("2"));
        m_process->setUpdateDirectives(update);
    }
    ~UpdateFixture()
    {
        m_process.reset();
        QDir(m_root.project()->cacheDirectory()).removeRecursively();
    }

    // Loads the project again, with a new update process over it.
    void reload()
    {
        m_process.reset();
        m_root.loadProject(m_name, QDir(m_dir.filePath(QStringLiteral("game"))));
        bvo::osmero::Component main("main");
        main.activate(true);
        m_root.project()->addComponent(main);
        m_run.resetUpdateGroups();
        m_process.reset(new bvo::osmero::UpdateProcess(m_run.api(), m_root.project(), &m_root));
    }

    QString projectName() const { return m_name; }
    bvo::osmero::UpdateProcess& process() const { return *m_process; }
    QString path(const QString& relative) const { return m_dir.filePath(relative); }
    bvo::osmero::Osmero& root() { return m_root; }
    bvo::osmero::EngineRun& run() { return m_run; }
    bvo::osmero::InternalUpdateApi* api() const { return m_process->internalApi(); }
    bvo::osmero::RessourcesManager& cache() const { return *m_process->resources(); }
    QSharedPointer<bvo::osmero::UpdateOperationQueue> queue() const { return m_process->queue(); }

    // Installed files, found by their content through a lazy cache.
    bool install(const QMap<QString, QByteArray>& files)
    {
        const QDir game(m_dir.filePath(QStringLiteral("game")));
        QSet<bvo::osmero::FileSignatureSized> signatures;
        for (auto it = files.cbegin(); it != files.cend(); ++it) {
            if (!writeFile(game.filePath(it.key()), it.value()))
                return false;
            signatures.insert(bvo::osmero::FileSignatureSized(it.key(), md5(it.value()), quint64(it.value().size())));
        }
        // Read as the update reads the game's files: through its folder.
        m_process->resources()->createLazyCache(game, signatures, {}, &m_root.project()->files());
        return true;
    }

    // Serves packs from the repository at `url` (one of method Http).
    void addRepository(const QUrl& url, bvo::osmero::Repository::Method method = bvo::osmero::Repository::Http)
    {
        quint8 priority = 1;
        m_run.addRepositories({bvo::osmero::Repository::load(QUuid::createUuid(), method, url, priority)});
    }

    // Files under the persistent caches that no cache entry answers for:
    // what a failure left half written.
    QStringList strayCacheFiles() const
    {
        const QDir caches = bvo::osmero::ProjectDirectory::projectCacheDirectory(*m_root.project());
        QStringList stray;
        QDirIterator it(caches.path(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString file = it.next();
            const QString relative = caches.relativeFilePath(file);
            const int slash = relative.indexOf(QLatin1Char('/'));
            if (slash < 0 || QFileInfo(file).fileName().startsWith(QLatin1String(".cache")))
                continue;
            const bvo::osmero::FileSignature signature(relative.mid(slash + 1), md5(readFile(file)));
            if (cache().absolutePath(signature) != QFileInfo(file).absoluteFilePath())
                stray << relative;
        }
        return stray;
    }

private:
    QTemporaryDir m_dir;
    QString m_name;
    bvo::osmero::Osmero m_root;
    bvo::osmero::EngineRun m_run{&m_root, false};
    std::unique_ptr<bvo::osmero::UpdateProcess> m_process;
};

} // namespace packfixture
