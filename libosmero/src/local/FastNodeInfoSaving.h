#pragma once

#include <bvo/osmero/ProjectNodeInfo.h>

#include <QFile>
#include <QHash>
#include <QList>
#include <QObject>
#include <QString>

namespace bvo {
namespace osmero {

// The node journal: one text line appended per change of the project tree
// during an update, so that an update cut short loses nothing it did. Read
// back whole, it gives the last record of every path not removed since.
class FastNodeInfoSaving : public QObject
{
    Q_OBJECT

public:
    FastNodeInfoSaving(const QString& path, bool startEmpty);
    ~FastNodeInfoSaving() override;

    // Appends a node record; false when the journal can not be opened or
    // the path could not be read back as written.
    bool update(const ProjectNodeInfo& info);
    // Appends a removal record.
    bool remove(const QString& path);
    // The last record of every path, in no particular order; none when
    // there is no journal.
    QList<ProjectNodeInfo> nodes();

private:
    bool load(bool create);
    void readRecords();
    void append(const QByteArray& line);

    QFile* m_file; // child
    bool m_loaded = false;
    bool m_startEmpty;
    // The journal ends inside a record that was cut short: the next record
    // must start on a line of its own.
    bool m_needsLineFeed = false;
    QHash<QString, ProjectNodeInfo> m_nodes;
};

} // namespace osmero
} // namespace bvo
