#pragma once

#include <QColor>
#include <QDateTime>
#include <QDir>
#include <QList>
#include <QMap>
#include <QObject>
#include <QPair>
#include <QRect>
#include <QSharedPointer>
#include <QSize>
#include <QUrl>
#include <QVariant>

namespace bvo {
namespace updater {

class UpdaterPluginApi;

// The news carousel's content: items parsed from JSON documents, their
// pictures fetched into a cache directory through the host's network
// service, and the choice of the next item to show.
class CarouselModel : public QObject
{
    Q_OBJECT

public:
    enum MediaType { Video = 0, Image = 1 };
    Q_ENUM(MediaType)
    enum Context { Ingame = 1, Update = 2, AfterUpdate = 4 };
    Q_ENUM(Context)

    struct ImageData
    {
        QByteArray guid;
        QDateTime last_modif;
        QUrl source;
        QString path; // the local file once the picture is on disk
    };

    struct Background
    {
        ImageData image;
        QColor color;
    };

    struct Annotation
    {
        QRect area;
        QRect mouse_area;
        QString text;
        Background background;
        Background background_over;
        QUrl link;
        QPair<int, int> timing;
    };

    struct Item
    {
        virtual ~Item() = default;
        virtual bool isReady() const = 0;

        QString title;
        QString description;
        QDateTime publicationDate;
        QUrl link;
        Context context = Update;
        MediaType type = Image;
        QList<Annotation> annotations;
        int duration = 0; // milliseconds
        bool isDefault = false;
    };

    struct ImageItem : Item
    {
        bool isReady() const override { return !image.path.isEmpty(); }
        ImageData image;
    };

    struct VideoItem : Item
    {
        struct Source
        {
            QUrl url;
        };
        bool isReady() const override { return !image.path.isEmpty(); }
        QList<Source> sources; // standard first, high definition last
        ImageData image; // shown before playback
        QRect area; // null: the whole view
    };

    CarouselModel(UpdaterPluginApi* api, QObject* parent = nullptr);

    // A document published on a web server, fetched through the host's
    // network service; false when the host has none.
    bool loadJson(const QUrl& url);
    // The built-in document, from a file or from its bytes: only these may
    // name local pictures.
    bool loadJson(const QString& path);
    bool loadJson(const QByteArray& document);

    int entries() const;
    QSharedPointer<Item> current() const;
    QList<QSharedPointer<Item>> items() const { return m_items; }
    // Adds an item made elsewhere (documents never hold video items).
    void addItem(const QSharedPointer<Item>& item);
    void clear();

    // The name of the picture's file in the cache; empty when the picture
    // may not be cached (its name has no image suffix).
    QString cachedImageName(const ImageData& image) const;
    // Empty when the plug-in has no data directory: nothing is cached then.
    QString cacheDirectory() const;

public slots:
    void next();
    void previous();

signals:
    void changed();
    void loaded();

private slots:
    void onJsonDownloaded();
    void onImageDownloaded(QUrl url, QString path, bool success);

private:
    bool parse(const QByteArray& document, bool remote);
    bool takePicture(const ImageData& image, bool remote, QMap<QUrl, QString>& images) const;
    void getImages(const QMap<QUrl, QString>& images);
    void cleanCache(const QMap<QUrl, QString>& images);
    void updateImagesPath(const QUrl& url, const QString& path);
    void move(int step);

    bool m_loaded = false;
    QString m_cacheDir; // empty: no cache
    QList<QSharedPointer<Item>> m_items;
    int m_position = -1;
    QSharedPointer<Item> m_current;
    int m_defaultItems = 0;
    UpdaterPluginApi* m_api; // not owned
};

QRect rect_from_list(const QVariant& value);
QSize size_from_list(const QVariant& value);
QPair<int, int> timing_from_list(const QVariant& value);
CarouselModel::ImageData image_from_map(const QVariant& value);
CarouselModel::Background background_from_map(const QVariant& value);

} // namespace updater
} // namespace bvo
