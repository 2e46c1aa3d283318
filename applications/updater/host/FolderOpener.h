#pragma once

#include <QHash>
#include <QObject>
#include <QString>
#include <QTimer>

#include <sys/types.h>

namespace bvo {
namespace updater {

// Opens a folder with the desktop's opener (xdg-open) and tells when that
// failed: the opener could not start, or it ended with an error or by a
// signal (a desktop without a file manager). The opener is watched, never
// stopped: it may be the file manager itself, which stays open after the
// updater ends.
class FolderOpener : public QObject
{
    Q_OBJECT

public:
    explicit FolderOpener(QObject* parent = nullptr);

    // Starts the opener on `folder`; false, with why in *why, when it can
    // not start.
    bool open(const QString& folder, QString* why);

signals:
    // The opener started on `folder` ended without opening it.
    void failed(const QString& folder, const QString& why);

private:
    void poll();

    QTimer m_poll;
    QHash<pid_t, QString> m_running; // each opener's folder
};

} // namespace updater
} // namespace bvo
