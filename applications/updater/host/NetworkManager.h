#pragma once

#include <bvo/updater/INetworkManager.h>

#include <QHash>
#include <QPointer>
#include <QSaveFile>

#include <memory>

namespace bvo {
namespace updater {

// The host's HTTP access on one QNetworkAccessManager (the application
// proxy factory applies). downloadFile writes only below the data
// directory, over http or https, through a temporary file that replaces
// the target once whole, and never more than downloadSizeLimit() bytes.
class NetworkManager : public INetworkManager
{
    Q_OBJECT

public:
    explicit NetworkManager(const QString& dataDir, QObject* parent = nullptr);
    ~NetworkManager() override;

    QNetworkReply* head(const QNetworkRequest& request) override;
    QNetworkReply* post(const QNetworkRequest& request, const QByteArray& data) override;
    QNetworkReply* put(const QNetworkRequest& request, const QByteArray& data) override;
    QNetworkReply* sendCustomRequest(const QNetworkRequest& request, const QByteArray& verb,
                                     const QByteArray& data) override;
    void downloadFile(const QUrl& url, const QString& filePath, QObject* receiver, const char* member) override;
    void abortDownloads() override;
    int runningDownloads() const override;
    void setDownloadSizeLimit(qint64 bytes) override;
    qint64 downloadSizeLimit() const override;
    QNetworkAccessManager* networkAccessManager() const override;
    QNetworkReply* get(const QNetworkRequest& request) override;

    // Why a download may not go to filePath from url; empty when it may.
    QString refusal(const QUrl& url, const QString& filePath) const;

private:
    struct Download
    {
        QUrl url;
        QString path;
        QPointer<QObject> receiver;
        QByteArray method;
        std::unique_ptr<QSaveFile> file;
    };

    void onReadyRead(QNetworkReply* reply);
    void onFinished(QNetworkReply* reply);
    static void notify(const Download& download, bool success);

    QNetworkAccessManager* m_network; // child
    QHash<QNetworkReply*, std::shared_ptr<Download>> m_downloads;
    const QString m_dataDir;
    qint64 m_sizeLimit = 64 * 1024 * 1024;
};

} // namespace updater
} // namespace bvo
