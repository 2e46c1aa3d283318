#pragma once

#include <vornik/ConfinedFilesystem.h>
#include <QByteArray>
#include <QObject>
#include <QStringList>

namespace bvo {
namespace osmero {

class OsmeroApi;

// The run-once sections of one project: which section ids have completed,
// kept in "script/sections_cache" of the project's system directory. Read
// when made, written back when destroyed (with the script engine).
class ScriptEngineSectionsManager : public QObject
{
    Q_OBJECT

public:
    // api is not owned; without a project nothing is read or kept.
    explicit ScriptEngineSectionsManager(OsmeroApi* api);
    ~ScriptEngineSectionsManager() override;

    // Turns the annotation lines "//@RUN_ONCE id" and "//@END_RUN_ONCE"
    // into script code that skips a completed section and marks one that
    // completes. An END_RUN_ONCE without an open section makes the whole
    // script malformed: the result is empty and *ok false.
    static QByteArray expand_script_sections_annotations(const QByteArray& script, bool* ok = nullptr);
    // The file's path and why it was not read (a link, a FIFO, another
    // user's for a process of root); empty when it was read or is missing.
    // A refused file is never written back.
    QString refusal() const { return m_refusal; }

public slots:
    bool has_run(const QString& id) const;
    void flag_as_run(const QString& id);

private:
    QStringList m_ids;
    QString m_path;
    QString m_refusal;
    bvo::ConfinedFilesystem m_files; // the project's
    bvo::FilesystemOptionsFlags m_ownership = bvo::Filesystem::NoOptions; // the project's run's
};

} // namespace osmero
} // namespace bvo
