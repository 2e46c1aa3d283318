#pragma once

#include <QByteArray>
#include <QFile>
#include <QObject>
#include <QString>

#include <atomic>

namespace bvo {
namespace osmero {

// The engine's single entry for privileged file and process actions. Each
// request is carried out by the elevated service; a manager that has no
// service provider fails every request (false, or -1 for execute).
class ElevatedOperationsManager : public QObject
{
    Q_OBJECT

public:
    explicit ElevatedOperationsManager(QObject* parent = nullptr);
    ~ElevatedOperationsManager() override;

    bool mkpath(const QString& path);
    bool setPermissions(const QString& path, QFile::Permissions permissions, int options);
    bool setHidden(const QString& path, bool hidden);
    bool setExecutable(const QString& path, bool executable);
    bool write(const QString& file, const QByteArray& content, bool append);
    // `program` is a whole command line; true when the program was started.
    bool launch(const QString& program);
    bool remove(const QString& path, bool recursive);
    bool rename(const QString& source, const QString& destination, bool overwrite, bool recursive);
    bool copy(const QString& source, const QString& destination, bool overwrite, bool recursive);
    // The program's exit code; -1 when the request could not be sent.
    int execute(const QString& program);

    // True once a request has tried to elevate, whatever the outcome.
    bool isElevated() const;
    // True when the process runs with the effective user id 0.
    bool userIsAdmin();

private:
    bool elevate();

    std::atomic<bool> m_elevationRequested{false};
};

} // namespace osmero
} // namespace bvo
