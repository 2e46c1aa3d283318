/*
 * Builds carousel items from JSON, finds or downloads their pictures, and picks which item comes
 * next. Each loadJson() ends in parse(), directly or once the network reply has finished, and
 * parse() appends items and collects a map from picture URL to cache name. getImages() then
 * resolves that map, and updateImagesPath() writes the local file into the items that use the URL.
 * An item is ready only once its main picture has a path, and move() and current() offer only
 * ready items.
 */
#include "CarouselModel.h"

#include <bvo/updater/INetworkManager.h>
#include <bvo/updater/Updater.h>
#include <bvo/updater/UpdaterPluginApi.h>

#include <vornik/Filesystem.h>
#include <vornik/Json.h>
#include <vornik/Logger.h>

#include <QFileInfo>
#include <QImage>
#include <QImageReader>
#include <QMetaEnum>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QRegularExpression>

namespace bvo {
namespace updater {

namespace {

const char* const kCacheSubdirectory = "/carousel";

// Succeeds only for a list of exactly count elements that all convert to int. On failure numbers
// may already hold some of them, so callers must look at the result first.
bool toInts(const QVariant& value, int count, QList<int>& numbers)
{
    const QVariantList list = value.toList();
    if (list.size() != count)
        return false;
    for (const QVariant& element : list) {
        bool ok = false;
        numbers.append(element.toInt(&ok));
        if (!ok)
            return false;
    }
    return true;
}

// Cache names come from remote text: keep only what cannot leave the
// directory or mean anything to a shell.
QString safeNamePart(const QString& text)
{
    QString result = text;
    // Dots and slashes go too, so "../a b" becomes "ab"; cachedImageName() adds the suffix
    // separately.
    result.remove(QRegularExpression(QStringLiteral("[^A-Za-z0-9_-]")));
    return result;
}

bool isImageSuffix(const QString& suffix)
{
    // The set of formats depends on the image plug-ins Qt finds at run time. The comparison
    // ignores case.
    return !suffix.isEmpty() && QImageReader::supportedImageFormats().contains(suffix.toLower().toLatin1());
}

bool isWebPicture(const QUrl& url)
{
    return url.scheme() == QLatin1String("http") || url.scheme() == QLatin1String("https");
}

} // namespace

// The order is x, y, width, height: [10, 20, 300, 40] is a 300 by 40 box at (10, 20). A list of
// the wrong length or with an element that is not a number gives a null rectangle.
QRect rect_from_list(const QVariant& value)
{
    QList<int> n;
    return toInts(value, 4, n) ? QRect(n[0], n[1], n[2], n[3]) : QRect(0, 0, 0, 0);
}

// Failure gives an invalid size, so it can be told apart from a real 0 by 0.
QSize size_from_list(const QVariant& value)
{
    QList<int> n;
    return toInts(value, 2, n) ? QSize(n[0], n[1]) : QSize(-1, -1);
}

QPair<int, int> timing_from_list(const QVariant& value)
{
    QList<int> n;
    return toInts(value, 2, n) ? qMakePair(n[0], n[1]) : qMakePair(0, 0);
}

// A missing last_modif becomes 0, the start of 1970, and a missing source becomes an invalid URL,
// which takePicture() turns down. The path stays empty until updateImagesPath() fills it.
CarouselModel::ImageData image_from_map(const QVariant& value)
{
    const QVariantMap map = value.toMap();
    CarouselModel::ImageData image;
    image.guid = map.value(QStringLiteral("guid")).toString().toUtf8();
    image.last_modif = QDateTime::fromSecsSinceEpoch(map.value(QStringLiteral("last_modif")).toUInt(), Qt::UTC);
    image.source = QUrl(map.value(QStringLiteral("source")).toString());
    return image;
}

// No colour entry means transparent, so the annotation is drawn without a fill; an entry that
// QColor cannot read gives an invalid colour instead.
CarouselModel::Background background_from_map(const QVariant& value)
{
    const QVariantMap map = value.toMap();
    CarouselModel::Background background;
    background.image = image_from_map(map.value(QStringLiteral("image")));
    background.color = map.contains(QStringLiteral("color")) ? QColor(map.value(QStringLiteral("color")).toString())
                                                              : QColor(Qt::transparent);
    return background;
}

CarouselModel::CarouselModel(UpdaterPluginApi* api, QObject* parent)
    : QObject(parent)
    , m_api(api)
{
    const QString dataDir = m_api->getSetting(QString::fromLatin1(UPSETTING_DATALOCATION), QVariant(), SettingsAttributes(QFlag(0xF0))).toString();
    if (dataDir.isEmpty())
        BV_LOG(4, QStringLiteral("Carousel : no data directory, pictures from the web are not shown"));
    else
        m_cacheDir = QDir(dataDir + QLatin1String(kCacheSubdirectory)).absolutePath();
}

QString CarouselModel::cacheDirectory() const
{
    return m_cacheDir;
}

// True means only that the request was started. The document is parsed later in
// onJsonDownloaded(), and a failed download or parse is not reported to the caller.
bool CarouselModel::loadJson(const QUrl& url)
{
    INetworkManager* network = m_api->getObject<INetworkManager>();
    if (!network)
        return false;
    QNetworkReply* reply = network->get(QNetworkRequest(url));
    connect(reply, &QNetworkReply::finished, this, &CarouselModel::onJsonDownloaded);
    return true;
}

// False covers both an unreadable file and malformed JSON. True does not mean that any item is
// ready, since pictures may still be downloading.
bool CarouselModel::loadJson(const QString& path)
{
    QByteArray content;
    if (!bvo::Filesystem::readContent(path, content))
        return false;
    return parse(content, false);
}

bool CarouselModel::loadJson(const QByteArray& document)
{
    return parse(document, false);
}

void CarouselModel::onJsonDownloaded()
{
    auto* reply = qobject_cast<QNetworkReply*>(sender());
    if (!reply)
        return;
    // The reply is still emitting its signal here, so it must not be deleted at once.
    reply->deleteLater();
    if (reply->error() == QNetworkReply::NoError)
        parse(reply->readAll(), true);
}

// parse() keeps an item even when its picture is refused; without a path that item is not ready
// and move() passes over it. A refused annotation background does not hold its item back.
bool CarouselModel::takePicture(const ImageData& image, bool remote, QMap<QUrl, QString>& images) const
{
    if (!image.source.isValid())
        return false;
    if (remote && !isWebPicture(image.source)) {
        bvLog(4) << "Carousel : refused picture" << image.source.toString() << "(a published document names http and https pictures only)";
        return false;
    }
    const QString name = cachedImageName(image);
    if (name.isEmpty()) {
        bvLog(4) << "Carousel : refused picture" << image.source.toString() << "(no image suffix)";
        return false;
    }
    // The URL is the key, so a picture used several times in a document is fetched once. If the
    // uses differ in guid or last_modif, the name from the last one wins.
    images.insert(image.source, name);
    return true;
}

// Items are appended to those already held, so several documents can be combined; clear() is the
// way to start over. Valid JSON without items still succeeds and emits changed().
bool CarouselModel::parse(const QByteArray& document, bool remote)
{
    // Lets loaded() be emitted once more, for the first ready item found after this call.
    m_loaded = false;
    BV_LOG(1, QStringLiteral("Carousel : parsing json data"));
    bool ok = false;
    const QVariant root = bv_json_to_variant(document, &ok);
    if (!ok)
        return false;

    const QMetaEnum mediaTypes = QMetaEnum::fromType<MediaType>();
    QMap<QUrl, QString> images;
    for (const QVariant& element : root.toMap().value(QStringLiteral("items")).toList()) {
        const QVariantMap entry = element.toMap();
        const QString type = entry.value(QStringLiteral("type")).toString();
        // The enum's own key names are compared without regard to case, so "image" and "IMAGE"
        // both match Image. Videos are passed over without a log entry.
        if (type.compare(QLatin1String(mediaTypes.valueToKey(Video)), Qt::CaseInsensitive) == 0)
            continue;
        if (type.compare(QLatin1String(mediaTypes.valueToKey(Image)), Qt::CaseInsensitive) != 0) {
            BV_LOG(5, QStringLiteral("Carousel - type unsupported :") + type);
            continue;
        }
        QSharedPointer<ImageItem> item(new ImageItem);
        item->image = image_from_map(entry.value(QStringLiteral("image")));
        takePicture(item->image, remote, images);
        item->title = entry.value(QStringLiteral("title")).toString();
        item->description = entry.value(QStringLiteral("description")).toString();
        item->publicationDate = QDateTime::fromString(entry.value(QStringLiteral("pub_date")).toString(), Qt::ISODate);
        item->link = QUrl(entry.value(QStringLiteral("link")).toString());
        item->context = Update;
        item->type = Image;
        item->duration = entry.value(QStringLiteral("duration")).toInt();
        item->isDefault = entry.value(QStringLiteral("default")).toBool();
        // This count must stay in step with m_items, because move() compares the two.
        if (item->isDefault)
            ++m_defaultItems;
        for (const QVariant& value : entry.value(QStringLiteral("annotations")).toList()) {
            const QVariantMap map = value.toMap();
            Annotation annotation;
            annotation.area = rect_from_list(map.value(QStringLiteral("area")));
            annotation.background = background_from_map(map.value(QStringLiteral("background")));
            takePicture(annotation.background.image, remote, images);
            annotation.background_over = background_from_map(map.value(QStringLiteral("background_over")));
            takePicture(annotation.background_over.image, remote, images);
            annotation.link = QUrl(map.value(QStringLiteral("link")).toString());
            annotation.text = map.value(QStringLiteral("text")).toString();
            annotation.mouse_area = rect_from_list(map.value(QStringLiteral("mouse_area")));
            annotation.timing = timing_from_list(map.value(QStringLiteral("timing")));
            item->annotations.append(annotation);
        }
        m_items.append(item);
    }
    // The items must already be in m_items: pictures found on disk are assigned during this call,
    // by a search through that list.
    getImages(images);
    cleanCache(images);
    emit changed();
    return true;
}

// A guid "ab-1", last_modif 1500000000 and a file "news.photo.jpeg" give "ab-1_1500000000.jpg";
// without the guid the base is "news", the part before the first dot. Because the modification
// time is in the name, a changed picture gets a new file and an existing file needs no check for
// age.
QString CarouselModel::cachedImageName(const ImageData& image) const
{
    const QString fileName = QFileInfo(image.source.path()).fileName();
    QString suffix = fileName.mid(fileName.lastIndexOf(QLatin1Char('.')) + 1);
    // Without a dot the whole name would count as the suffix, and a file called just "png" would
    // pass.
    if (!fileName.contains(QLatin1Char('.')) || !isImageSuffix(suffix))
        return QString();
    // Gives both spellings of the format the same cache name.
    if (suffix == QLatin1String("jpeg"))
        suffix = QStringLiteral("jpg");
    const QString base = image.guid.isEmpty() ? fileName.left(fileName.indexOf(QLatin1Char('.')))
                                              : QString::fromUtf8(image.guid);
    return QStringLiteral("%1_%2.%3").arg(safeNamePart(base)).arg(quint32(image.last_modif.toSecsSinceEpoch())).arg(suffix);
}

// Without a network service it returns at once, so pictures already on disk get no path either.
void CarouselModel::getImages(const QMap<QUrl, QString>& images)
{
    INetworkManager* network = m_api->getObject<INetworkManager>();
    if (!network)
        return;
    for (auto it = images.constBegin(); it != images.constEnd(); ++it) {
        const QUrl& url = it.key();
        const bool web = url.scheme().startsWith(QLatin1String("http"));
        if (web && m_cacheDir.isEmpty())
            continue;
        // Only the built-in document names local pictures: they are read in
        // place, never copied or deleted.
        const QString file = web ? QDir(m_cacheDir).absoluteFilePath(it.value()) : url.toLocalFile();
        if (file.isEmpty())
            continue;
        if (QFileInfo::exists(file)) {
            // Decoding the picture catches a truncated or damaged cache file, which is then
            // removed and downloaded again. A local picture that cannot be decoded is left alone
            // and gets no path.
            if (!QImage(file).isNull()) {
                bvLog(1) << QStringLiteral("Image %1 is already cached as %2").arg(url.toString(), file);
                updateImagesPath(url, file);
                continue;
            }
            if (!web)
                continue;
            if (!bvo::Filesystem::remove(file))
                bvLog(4) << "can not suppress" << file;
        }
        if (!web)
            continue;
        // The host writes into the directory but does not make it.
        QDir().mkpath(m_cacheDir);
        BV_LOG(3, QStringLiteral("Dowloading carousel item") + url.toString());
        // The leading 1 is what Qt's SLOT() macro puts before a signature. The compiler does not
        // check this string, so it must be changed together with the slot's name or parameters.
        network->downloadFile(url, file, this, "1onImageDownloaded(QUrl, QString, bool)");
    }
}

void CarouselModel::cleanCache(const QMap<QUrl, QString>&)
{
    // Every document shares the cache; files named by one still shown must
    // stay, so nothing is pruned here.
}

// After a failed download the path stays empty and no new attempt is made here.
void CarouselModel::onImageDownloaded(QUrl url, QString path, bool success)
{
    if (success)
        updateImagesPath(url, path);
}

// Several items may share a URL, so the whole list is searched. changed() is emitted for each
// ready item met, including those that do not use this URL. Directly connected slots run inside
// the loop and must not add or clear items.
void CarouselModel::updateImagesPath(const QUrl& url, const QString& path)
{
    for (const QSharedPointer<Item>& item : qAsConst(m_items)) {
        // The main picture is a member of each derived item type, not of Item, hence the casts;
        // annotations belong to the base.
        if (auto* image = dynamic_cast<ImageItem*>(item.data())) {
            if (image->image.source == url)
                image->image.path = path;
        } else if (auto* video = dynamic_cast<VideoItem*>(item.data())) {
            if (video->image.source == url)
                video->image.path = path;
        }
        for (Annotation& annotation : item->annotations) {
            if (annotation.background.image.source == url)
                annotation.background.image.path = path;
            if (annotation.background_over.image.source == url)
                annotation.background_over.image.path = path;
        }
        if (item->isReady()) {
            if (!m_loaded) {
                m_loaded = true;
                emit loaded();
            }
            emit changed();
        }
    }
}

// Starts no download. The item becomes ready only if it arrives with a path or a later
// updateImagesPath() call matches its source.
void CarouselModel::addItem(const QSharedPointer<Item>& item)
{
    m_items.append(item);
    if (item->isDefault)
        ++m_defaultItems;
    emit changed();
}

int CarouselModel::entries() const
{
    int ready = 0;
    for (const QSharedPointer<Item>& item : m_items) {
        if (item->isReady())
            ++ready;
    }
    return ready;
}

QSharedPointer<CarouselModel::Item> CarouselModel::current() const
{
    return m_current && m_current->isReady() ? m_current : QSharedPointer<Item>();
}

// Emits nothing, so a view is not told. A download that finishes later finds no item to update.
void CarouselModel::clear()
{
    m_items.clear();
    m_current.reset();
    m_position = -1;
    m_defaultItems = 0;
}

void CarouselModel::next()
{
    move(1);
}

void CarouselModel::previous()
{
    move(-1);
}

// Looks at each position at most once, wrapping at both ends, and leaves the current item alone
// when no other qualifies. From position 3 of 4, a forward step tries 0, 1 and 2. From the initial
// -1, forward starts at 0 and backward at the last item.
void CarouselModel::move(int step)
{
    const int count = m_items.size();
    if (count == 0) {
        m_current.reset();
        return;
    }
    // Default items stand in only while nothing else is loaded.
    const bool skipDefaults = count > m_defaultItems;
    int position = m_position;
    for (int examined = 0; examined < count; ++examined) {
        if (step > 0)
            position = position + 1 >= count ? 0 : position + 1;
        else
            position = position <= 0 ? count - 1 : position - 1;
        const QSharedPointer<Item>& item = m_items.at(position);
        // The position test leaves out the item already chosen, so a single ready item simply
        // stays current.
        if ((skipDefaults && item->isDefault) || position == m_position || !item->isReady())
            continue;
        m_position = position;
        m_current = item;
        return;
    }
}

} // namespace updater
} // namespace bvo
