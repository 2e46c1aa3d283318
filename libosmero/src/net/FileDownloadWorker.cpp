#include "net/FileDownloadWorker.h"

#include <bvo/osmero/NetworkAccessManager.h>
#include <vornik/Logger.h>

#include <QFileDevice>
#include <QNetworkReply>
#include <QSaveFile>

namespace bvo {
namespace osmero {

FileDownloadWorker::FileDownloadWorker(QNetworkReply* reply, QIODevice* device, QString path)
    : m_path(std::move(path)), m_reply(reply), m_device(device)
{
    connect(reply, &QNetworkReply::finished, this, &FileDownloadWorker::onFinished);
    connect(reply, &QIODevice::readyRead, this, &FileDownloadWorker::onReadyRead);
}

bool FileDownloadWorker::isFinished() const
{
    return m_reply->isFinished();
}

bool FileDownloadWorker::read()
{
    // An aborted reply is closed: nothing is left to read.
    if (!m_reply->isOpen())
        return true;
    const QByteArray data = m_reply->readAll();
    if (data.isEmpty() || !answeredResource())
        return true;
    if (m_device->write(data) != data.size()) {
        bvLog(5) << "Write failed for" << NetworkAccessManager::loggableUrl(m_reply->url()) << ":" << m_device->errorString();
        m_writeFailed = true;
        return false;
    }
    return true;
}

void FileDownloadWorker::onReadyRead()
{
    if (m_writeFailed || m_done)
        return;
    if (!read())
        m_reply->abort();
}

bool FileDownloadWorker::answeredResource() const
{
    // A redirect that was not followed, or any other answer but 2xx, is not
    // the resource; Qt reports only 4xx and 5xx as errors.
    const QVariant status = m_reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    return !status.isValid() || (status.toInt() >= 200 && status.toInt() < 300);
}

bool FileDownloadWorker::finalizeDevice()
{
    if (auto* save = qobject_cast<QSaveFile*>(m_device)) {
        if (save->commit())
            return true;
        bvLog(5) << "Write failed for" << NetworkAccessManager::loggableUrl(m_reply->url()) << ":" << save->errorString();
        return false;
    }
    auto* file = qobject_cast<QFileDevice*>(m_device);
    if (file && !file->flush()) {
        bvLog(5) << "Write failed for" << NetworkAccessManager::loggableUrl(m_reply->url()) << ":" << file->errorString();
        return false;
    }
    return true;
}

void FileDownloadWorker::onFinished()
{
    // An abort from onReadyRead finishes the reply while we are on the stack.
    if (m_done)
        return;
    m_done = true;
    if (!m_writeFailed)
        read();
    bool success = !m_writeFailed && m_reply->error() == QNetworkReply::NoError;
    if (success && !answeredResource()) {
        bvLog(5) << "Download of" << NetworkAccessManager::loggableUrl(m_reply->url()) << "answered"
                 << m_reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt() << ": nothing written";
        success = false;
    }
    if (success)
        success = finalizeDevice();
    // An uncommitted QSaveFile discards its temporary file when it is deleted.
    emit finished_();
    emit finished(m_reply->url(), m_path, success);
}

} // namespace osmero
} // namespace bvo
