#pragma once

#include <bvo/osmero/FileSignature.h>
#include <bvo/osmero/OsmeroExport.h>

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QSharedPointer>
#include <QString>
#include <QUrl>
#include <QUuid>
#include <QVariantMap>

namespace bvo {
namespace osmero {

// One place that serves content packs. Made only through load(); shared
// through QSharedPointer (QObject tracking on, so weak pointers work too).
class OSMERO_EXPORT Repository : public QObject
{
    Q_OBJECT

public:
    // Bit values; only Http is acted upon.
    // Held as int: -1 stands for a method that was not recognised.
    enum Method : int { Http = 1, Torrent = 2, Filesystem = 4, Cdrom = 8 };
    Q_ENUM(Method)

    // Null, with a log line, when `url` is given and is not an http or https
    // URL.
    static QSharedPointer<Repository> load(const QUuid& id, Method method, const QUrl& url, quint8& priority,
                                           const QList<FileSignature>& files = QList<FileSignature>());
    // One repository from a JSON object ("guuid", "method", "priority",
    // "rootUrl"); null when the text is not JSON or the root is refused.
    static QSharedPointer<Repository> load(const QByteArray& json);
    // One repository from a parsed description; an unknown method gives -1.
    // A description's "files" are not taken: the list stays empty.
    static QSharedPointer<Repository> fromDescription(const QVariantMap& description);

    QUuid id() const { return m_id; }
    // A Method value, or -1 when the description named no known method.
    Method type() const { return Method(m_method); }
    QUrl url() const { return m_url; }
    // The repository's URL joined with `path` by one "/".
    QUrl url(const QString& path) const;
    quint8 priority() const { return m_priority; }
    bool isAvailable() const { return true; }
    // The resources the repository offers.
    QList<FileSignature> files() const { return m_files; }

private:
    Repository() = default;

    QUrl m_url;
    QUuid m_id;
    quint8 m_priority = 0;
    int m_method = -1;
    QList<FileSignature> m_files;
};

using RepositoryList = QList<QSharedPointer<Repository>>;

} // namespace osmero
} // namespace bvo
