#pragma once

#include <QObject>
#include <QString>
#include <QUrl>

class QIODevice;
class QNetworkReply;

namespace bvo {
namespace osmero {

// Drains one reply into a device. A failed write aborts the transfer and
// makes it a failure, and so does an HTTP answer other than 2xx. At the end a file device is flushed and a QSaveFile
// committed only on success, so a failed download never passes for a whole
// file.
class FileDownloadWorker : public QObject
{
    Q_OBJECT

public:
    // Neither the reply nor the device is owned.
    FileDownloadWorker(QNetworkReply* reply, QIODevice* device, QString path);

    bool isFinished() const;
    // Writes what the reply holds; false when the device refused it.
    bool read();

signals:
    void finished_();
    void finished(const QUrl& url, const QString& path, bool success);

private slots:
    void onReadyRead();
    void onFinished();

private:
    bool answeredResource() const;
    bool finalizeDevice();

    QString m_path;
    QNetworkReply* m_reply;
    QIODevice* m_device;
    bool m_writeFailed = false;
    bool m_done = false;
};

} // namespace osmero
} // namespace bvo
