/*
 * Reads what an update center publishes for one project and works out which patches lead from one
 * version to another. loadState() fills the final versions and the components; loadUpdates() fills
 * versions, trees, scripts and patches, and comes second because a legacy list attaches its
 * scripts to the final versions. The calls that return an Update meet in doUpdate(), which settles
 * the target, fetches its tree and has mesh() chain the sorted patches. Failed downloads and
 * damaged documents are set as errors on m_api, while the caller sees false or a null tree.
 */
#include <bvo/osmero/RemoteProject.h>

#include "remote/serialization/NextVersionTreeFile.h"

#include <bvo/osmero/NetworkAccessManager.h>
#include <bvo/osmero/Project.h>
#include <bvo/osmero/utils/Environnement.h>
#include <vornik/HashCrc32.h>
#include <vornik/ICISettings.h>
#include <vornik/Json.h>
#include <vornik/Logger.h>
#include <vornik/Path.h>

#include <QJsonDocument>
#include <QJsonParseError>
#include <QSet>
#include <QVariantMap>

#include <algorithm>

namespace bvo {
namespace osmero {

namespace {

// The installed version may lie this many listed versions behind the
// target before the full chain from version 0 is added.
constexpr int MaxListedVersionsBehind = 5;

// A field missing from the document arrives here as an invalid QVariant and is read as an empty
// string.
bvo::VersionNumber versionOf(const QVariant& value)
{
    return bvo::VersionNumber(value.toString());
}

// Both center documents carry their "format"; one this engine can not read
// fails the load with the document's address.
bool acceptsFormat(const RemoteProject& project, const OsmeroApi& api, const QVariant& format, const QUrl& url)
{
    if (project.isSupportedFormat(versionOf(format)))
        return true;
    api.setError(OsmeroError::UnsupportedFileFormat,
                 QStringLiteral("The file %1 can not be read, because its format is not supported")
                     .arg(NetworkAccessManager::loggableUrl(url)));
    return false;
}

// A center document that could not be fetched: the diagnostic's type, and
// the reply's reason as the cause.
void downloadFailed(const OsmeroApi& api, const QUrl& url, const NetworkAccessManager::HttpData& data)
{
    // A server that went silent, or a stopped run, would only make the
    // diagnostic wait in vain.
    const bool waitedInVain =
        data.error == QNetworkReply::TimeoutError || data.error == QNetworkReply::OperationCanceledError;
    NetworkAccessManager* client = api.networkManager();
    const QString proxy = client->proxyFor(url);
    // An HTTP answer says what failed, wherever the redirects that the
    // diagnostic does not follow led.
    int type = OsmeroError::DownloadError;
    // Three cases: a status such as 404 is classified from the reply's error; a timeout or a
    // cancelled request without such a status stays a plain DownloadError; anything else, such as
    // a refused connection, is worth the diagnostic's extra request.
    if (data.httpStatus >= 400)
        type = NetworkAccessManager::errorType(data.error, !proxy.isEmpty());
    else if (!waitedInVain)
        type = client->diagnostic(url);
    OsmeroError::Values values = data.cause();
    // The proxy is named only when one applies to this address, so its absence from the values
    // means a direct connection.
    if (!proxy.isEmpty())
        values.insert(OsmeroError::ProxyValue, proxy);
    api.setError(OsmeroError::UpdateErrorType(type),
                 QStringLiteral("Can not download %1").arg(NetworkAccessManager::loggableUrl(url)), values);
}

// A document of the center that arrived but fails its check: `message`
// says which, the check is the cause, and the document is named as a
// damaged download.
void documentDamaged(const OsmeroApi& api, const QString& message, const QUrl& url, const QString& check)
{
    api.setError(OsmeroError::InvalidRemoteData, message,
                 {{OsmeroError::UrlValue, url},
                  {OsmeroError::CauseValue, check},
                  {OsmeroError::DamagedFileValue, NetworkAccessManager::loggableUrl(url)}});
}

// What a web server sends for a page, told from a document of the center
// that did not read: no such document begins with markup.
bool isWebPage(const QByteArray& content)
{
    // Leading blanks are skipped and the first other character decides: "\n <html>" is a page, "{"
    // is not. Empty or blank content is not a page either.
    for (const char c : content) {
        if (c != ' ' && c != '\t' && c != '\r' && c != '\n')
            return c == '<';
    }
    return false;
}

// A web page where the center's `document` should be: the URL asked
// leads to a web site, not to a center, or not to this one's files.
void webPageFound(const OsmeroApi& api, const QString& document, const QUrl& url)
{
    api.setError(OsmeroError::InvalidRemoteData,
                 QStringLiteral("%1 is a web page, not the update center's %2")
                     .arg(NetworkAccessManager::loggableUrl(url), document),
                 {{OsmeroError::UrlValue, url}});
}

// Why `content` is not JSON, in the parser's words.
QString jsonError(const QByteArray& content)
{
    QJsonParseError error;
    QJsonDocument::fromJson(content, &error);
    // Callers come here after the document was already refused, so text that parses without an
    // error must have failed for its shape, not its syntax.
    if (error.error == QJsonParseError::NoError)
        return QStringLiteral("it is not a JSON object");
    return QStringLiteral("offset %1: %2").arg(error.offset).arg(error.errorString());
}

// These names complete the sentence in webPageFound(): "... is a web page, not the update center's
// state document".
const QString kStateDocument = QStringLiteral("state document");
const QString kUpdateList = QStringLiteral("update list");
// Whether it is not snappy data or not JSON.
const QString kUpdateListDamaged = QStringLiteral("Invalid JSON datas in mesh.json");

} // namespace

// Orders by origin, then by destination. mesh() depends on it: patches from one origin lie side by
// side with rising destinations, as in 1.0 to 1.1, 1.0 to 1.3, 1.1 to 1.2.
bool patch_comparator(const RemoteProject::Patch& a, const RemoteProject::Patch& b)
{
    if (a.origin < b.origin)
        return true;
    return a.origin == b.origin && a.destination < b.destination;
}

RemoteProject::RemoteProject(QSharedPointer<Project> project, const QUrl& rootUrl, const QUrl& projectUrl,
                             const OsmeroApi& api)
    : m_project(project), m_rootUrl(rootUrl), m_projectUrl(projectUrl), m_api(api)
{
}

QUrl RemoteProject::projectFile(const QString& path) const
{
    return QUrl(m_projectUrl.toString() / path);
}

bool RemoteProject::isSupportedFormat(const bvo::VersionNumber& format) const
{
    // Both ends are included: 1.0 and 2.3 are read, 2.4 is refused.
    return bvo::VersionNumber(1.0) <= format && format <= bvo::VersionNumber(2.3);
}

// A version that is not listed counts as deprecated, and so does any version while the list is
// empty, so the answer means something only after loadUpdates(). If a number is listed twice, one
// entry that is not deprecated is enough.
bool RemoteProject::isDeprecated(const bvo::VersionNumber& version) const
{
    for (const Version& v : m_versions) {
        if (v.number == version && !v.deprecated)
            return false;
    }
    return true;
}

bool RemoteProject::isDeprecated() const
{
    return isDeprecated(m_project->version());
}

// Fetches, evaluates and checks the format before touching the members, so a failed load leaves
// the final versions and components of an earlier one in place.
bool RemoteProject::loadState()
{
    const QUrl url = projectFile(QStringLiteral("updates/state.ici"));
    NetworkAccessManager* nm = m_api.networkManager();
    const NetworkAccessManager::HttpData data = nm->getContent(url);
    if (data.failed) {
        downloadFailed(m_api, url, data);
        return false;
    }
    // The state file is data: the evaluator runs nothing and reads only the
    // variables defined here.
    ICISettings settings(data.content);
    // Has to be set before evaluate(), which reads the variables defined by then.
    if (m_api.env()->isTrue(QStringLiteral("INSTALL_PREDEPLOYED_VERSIONS")))
        settings.setValue(QStringLiteral("fantomas"), true);
    if (!settings.evaluate()) {
        BV_LOG(5, settings.errorString());
        if (isWebPage(data.content))
            webPageFound(m_api, kStateDocument, url);
        else
            documentDamaged(m_api, QStringLiteral("Invalid JSON datas in state.json"), url, settings.errorString());
        return false;
    }
    if (!acceptsFormat(*this, m_api, settings.value(QStringLiteral("format")), url))
        return false;

    m_finalVersions.clear();
    m_components.clear();
    const QVariantList versions = settings.value(QStringLiteral("versions")).toList();
    // The order of the file is kept, not sorted: nextVersion() and doUpdate() take the first
    // suitable version in it.
    for (const QVariant& entry : versions) {
        const QVariantMap object = entry.toMap();
        FinalVersion version;
        version.number = versionOf(object.value(QStringLiteral("number")));
        const QString action = object.value(QStringLiteral("action")).toString();
        // Anything but "install" counts as a pre-install, including a missing action.
        version.preInstall = action != QLatin1String("install");
        bvLog(0) << "Remote version" << version.number << action;
        m_finalVersions.append(version);
    }
    const QVariantList components = settings.value(QStringLiteral("components")).toList();
    for (const QVariant& entry : components) {
        const QVariantMap object = entry.toMap();
        Component component(object.value(QStringLiteral("name")).toByteArray());
        component.setOptional(object.value(QStringLiteral("optional"), false).toBool());
        bvLog(0) << "Component" << component.name() << component.isOptional();
        m_components.append(component);
    }
    return true;
}

// Tries the snappy-compressed mesh first and falls back to the plain mesh.json. The lists of an
// earlier load are replaced only once the new document has been fetched, parsed and its format
// accepted.
bool RemoteProject::loadUpdates()
{
    NetworkAccessManager* nm = m_api.networkManager();
    QUrl url = projectFile(QStringLiteral("updates/mesh"));
    // Its 404 is answered by the legacy mesh.json, not a failed request.
    QNetworkRequest request(url);
    request.setAttribute(NetworkAccessManager::FallbackAttribute, true);
    NetworkAccessManager::HttpData data = nm->getContent(request);
    bool legacy = false;
    // Only a 404 leads to the legacy file; another failure is reported for the first address.
    // `url` moves along with the request, so that later errors name the document that was really
    // read.
    if (data.httpStatus == 404) {
        url = projectFile(QStringLiteral("updates/mesh.json"));
        data = nm->getContent(url);
        legacy = true;
    }
    if (data.failed) {
        downloadFailed(m_api, url, data);
        return false;
    }
    // Kept because uncompress() changes data.content, while the test for a web page needs the
    // bytes as the server sent them.
    const QByteArray received = data.content;
    if (!data.uncompress(legacy ? QByteArray() : QByteArrayLiteral("snappy"))) {
        BV_LOG(5, QStringLiteral("Mesh decompression failed"));
        if (isWebPage(received))
            webPageFound(m_api, kUpdateList, url);
        else
            documentDamaged(m_api, kUpdateListDamaged, url, QStringLiteral("it is not snappy-compressed data"));
        return false;
    }
    bool ok = false;
    // `ok` is checked apart from the map, because toMap() turns an unusable value into an empty
    // map without any sign of failure.
    const QVariantMap document = bvo::bv_json_to_variant(data.content, &ok).toMap();
    if (!ok) {
        if (isWebPage(received))
            webPageFound(m_api, kUpdateList, url);
        else
            documentDamaged(m_api, kUpdateListDamaged, url, jsonError(data.content));
        return false;
    }
    if (!acceptsFormat(*this, m_api, document.value(QStringLiteral("format")), url))
        return false;

    // A later run of the same engine reads the list again: start afresh so
    // that nothing is listed twice.
    m_versions.clear();
    m_patches.clear();
    m_scripts.clear();
    m_trees.clear();

    readVersions(document);
    readPatches(document);
    // These scripts go to the final versions, so loadState() must have filled them; with none
    // loaded, the legacy scripts are dropped.
    if (legacy)
        readLegacyScripts(document);
    return true;
}

void RemoteProject::readVersions(const QVariantMap& document)
{
    const QString rootText = m_rootUrl.toString();
    const QVariantList versions = document.value(QStringLiteral("versions")).toList();
    for (const QVariant& entry : versions) {
        const QVariantMap object = entry.toMap();
        Version version;
        version.number = versionOf(object.value(QStringLiteral("number")));
        version.deprecated = object.value(QStringLiteral("deprecated"), false).toBool();
        if (object.contains(QStringLiteral("tree"))) {
            const QVariantMap tree = object.value(QStringLiteral("tree")).toMap();
            TreeDescription description;
            description.crc = bvo::HashCrc32::fromString(tree.value(QStringLiteral("crc")).toString());
            description.size = tree.value(QStringLiteral("size"), 0).toULongLong();
            // Relative to the root URL, not to the project's: for a project "demo" and version 1.2
            // it is projects/demo/updates/trees/1.2.tree. getTree() puts the root in front.
            description.path = QStringLiteral("projects/%1/updates/trees/%2.tree")
                                   .arg(m_project->name(), version.number.toString());
            m_trees.insert(version.number, description);
        }
        if (object.contains(QStringLiteral("scripts"))) {
            // operator[] creates the list if the version has none yet. The reference stays valid
            // because nothing else is inserted into m_scripts while it is in use.
            QList<Script>& scripts = m_scripts[version.number];
            const QVariantList list = object.value(QStringLiteral("scripts")).toList();
            for (const QVariant& item : list) {
                const QVariantMap s = item.toMap();
                Script script;
                script.name = s.value(QStringLiteral("name")).toString();
                script.url = QStringLiteral("%1/%2").arg(rootText, s.value(QStringLiteral("path")).toString());
                script.crc = bvo::HashCrc32::fromString(s.value(QStringLiteral("crc")).toString());
                script.compression = s.value(QStringLiteral("compression")).toByteArray();
                scripts.append(script);
            }
        }
        m_versions.append(version);
    }
    // doUpdate() counts how far two versions lie apart by their positions in this list, which
    // works only when it is sorted.
    std::sort(m_versions.begin(), m_versions.end());
}

void RemoteProject::readPatches(const QVariantMap& document)
{
    // The key is spelled "patchs" in the document, so it has to stay so here.
    const QVariantList patches = document.value(QStringLiteral("patchs")).toList();
    for (const QVariant& entry : patches) {
        const QVariantMap object = entry.toMap();
        const QVariantMap content = object.value(QStringLiteral("content")).toMap();
        Patch patch;
        patch.origin = versionOf(object.value(QStringLiteral("origin")));
        patch.destination = versionOf(object.value(QStringLiteral("destination")));
        patch.format = versionOf(object.value(QStringLiteral("format")));
        patch.crc32 = bvo::HashCrc32::fromString(content.value(QStringLiteral("crc32")).toString());
        patch.size = content.value(QStringLiteral("size")).toULongLong();
        // Only the first mirror is kept; without one, patch.mirror stays at its default and the
        // patch is listed all the same.
        const QVariantList mirrors = content.value(QStringLiteral("mirrors")).toList();
        if (!mirrors.isEmpty())
            patch.mirror = mirrors.first().toString();
        m_patches.append(patch);
    }
    // mesh() relies on this order to find the longest step from a version.
    std::sort(m_patches.begin(), m_patches.end(), patch_comparator);
}

void RemoteProject::readLegacyScripts(const QVariantMap& document)
{
    const QVariantList scripts = document.value(QStringLiteral("scripts")).toList();
    // The legacy list does not say which version a script belongs to, so each one is added to all
    // final versions. Its address is made from its name, under the project's updates folder.
    for (const QVariant& item : scripts) {
        const QVariantMap s = item.toMap();
        Script script;
        script.name = s.value(QStringLiteral("name")).toString();
        script.url = m_projectUrl.toString() + QStringLiteral("/updates/%1").arg(script.name);
        script.crc = bvo::HashCrc32::fromString(s.value(QStringLiteral("crc")).toString());
        for (const FinalVersion& final : qAsConst(m_finalVersions))
            m_scripts[final.number].append(script);
    }
}

bool RemoteProject::hasUpdate() const
{
    const bvo::VersionNumber local = m_project->version();
    for (const FinalVersion& final : m_finalVersions) {
        if (final.number > local)
            return true;
    }
    return false;
}

// Starts from an invalid number, which the first final version replaces; without final versions
// the result stays invalid. This goes by the highest number, unlike nextVersion(), which goes by
// the order of the state file.
bvo::VersionNumber RemoteProject::newestFinalVersion() const
{
    bvo::VersionNumber newest;
    for (const FinalVersion& final : m_finalVersions) {
        if (!newest.isValid() || final.number > newest)
            newest = final.number;
    }
    return newest;
}

// The target of an interrupted update counts only while the state file still lists it. Otherwise
// the result is invalid and callers choose a version afresh.
bvo::VersionNumber RemoteProject::resumedVersion() const
{
    const bvo::VersionNumber target = m_project->interruptedTarget();
    for (const FinalVersion& final : m_finalVersions) {
        if (target.isValid() && final.number == target)
            return target;
    }
    return bvo::VersionNumber();
}

// An interrupted update comes before anything else. After that the first final version above the
// local one wins: from 1.0, a file listing 1.3 before 1.1 gives 1.3. With nothing newer, the
// result is the local version itself.
bvo::VersionNumber RemoteProject::nextVersion() const
{
    const bvo::VersionNumber resumed = resumedVersion();
    if (resumed.isValid())
        return resumed;
    const bvo::VersionNumber local = m_project->version();
    for (const FinalVersion& final : m_finalVersions) {
        if (final.number > local)
            return final.number;
    }
    return local;
}

RemoteProject::Update RemoteProject::nextUpdate() const
{
    const bvo::VersionNumber resumed = resumedVersion();
    if (resumed.isValid())
        BV_LOG(3, QStringLiteral("Resuming the update to version %1 that did not complete").arg(resumed.toString()));
    // When nothing is resumed, `resumed` is empty and doUpdate() picks the target. The lambda is
    // called within doUpdate(), so the project's state and the environment are looked at only when
    // the patches are being chosen.
    return doUpdate(m_project->version(), resumed, false, [this] {
        return m_project->state().testFlag(Project::NeedUpdate)
               || m_api.env()->isTrue(QStringLiteral("FORCE_UPDATE"));
    });
}

// `to` has to be one of the final versions to be used; otherwise doUpdate() falls back to the
// first final version above `from`. `force` adds the chain from version 0.
RemoteProject::Update RemoteProject::update(const bvo::VersionNumber& from, const bvo::VersionNumber& to,
                                            bool force) const
{
    return doUpdate(from, to, false, [force] { return force; });
}

RemoteProject::Update RemoteProject::nullUpdate() const
{
    // The third argument keeps doUpdate() from moving on to a later version when 0 is not listed.
    // From 0 to 0 there is nothing to patch, so the result is an empty Update.
    return doUpdate(bvo::VersionNumber(0), bvo::VersionNumber(0), true, [] { return false; });
}

RemoteProject::Update RemoteProject::doUpdate(const bvo::VersionNumber& from, const bvo::VersionNumber& to,
                                              bool nullUpdate, const std::function<bool()>& force) const
{
    // Stays null until a final version matches, which is how the code below tells that `to` was
    // empty or not listed.
    bvo::VersionNumber target;
    bool preInstall = false;
    if (!to.isNull()) {
        for (const FinalVersion& final : m_finalVersions) {
            if (final.number == to) {
                target = final.number;
                preInstall = final.preInstall;
            }
        }
    }
    if (!nullUpdate && target.isNull()) {
        // The state file's order decides, not the highest number.
        target = from;
        for (const FinalVersion& final : m_finalVersions) {
            if (final.number > from) {
                target = final.number;
                preInstall = final.preInstall;
                break;
            }
        }
    }

    Update result;
    result.version = target;
    // This goes to the network at once. If the tree can not be had, result.tree is null and the
    // error is on m_api.
    result.tree = getTree(target);
    result.preInstall = preInstall;
    // constFind() instead of operator[], so that a version without scripts does not gain an empty
    // entry.
    const auto scripts = m_scripts.constFind(target);
    if (scripts != m_scripts.constEnd()) {
        for (const Script& script : *scripts)
            result.scripts.insert(script.name, script);
    }

    QList<Patch> patches;
    if (from != target && !target.isNull())
        patches = mesh(from, target);

    bool full = force();
    if (!full && !from.isNull()) {
        // `j` is searched from `i` on, so the distance can not be negative. With 1.0 to 1.6 listed
        // in steps of 0.1, going from 1.0 to 1.5 is 5 steps and keeps the short chain; 1.6 is 6
        // steps and adds the full one. If `from` is not listed, both are the end and the distance
        // is 0.
        auto i = std::find_if(m_versions.cbegin(), m_versions.cend(),
                              [&](const Version& v) { return v.number == from; });
        auto j = std::find_if(i, m_versions.cend(), [&](const Version& v) { return v.number == target; });
        full = std::distance(i, j) > MaxListedVersionsBehind;
    }
    if (full) {
        // The chain from version 0 goes behind the direct patches, and a patch that both share is
        // not listed twice.
        const QList<Patch> chain = mesh(bvo::VersionNumber(0), target);
        for (const Patch& patch : chain) {
            if (!patches.contains(patch))
                patches.append(patch);
        }
    }

    // Without patches the target, tree and scripts gathered above are dropped, so an empty patch
    // list is the sign that there is nothing to do.
    if (patches.isEmpty())
        return Update();
    result.patches = patches;
    return result;
}

// Walks from version to version, taking the longest step it finds and not going back on it. With
// patches 1.0 to 1.1, 1.0 to 1.3, 1.0 to 1.5 and 1.3 to 1.4, going from 1.0 to 1.4 gives 1.0 to
// 1.3, then 1.3 to 1.4. The result is empty when both versions are equal, and also when the walk
// gets stuck, which is logged.
QList<RemoteProject::Patch> RemoteProject::mesh(const bvo::VersionNumber& from, const bvo::VersionNumber& to) const
{
    QList<Patch> chain;
    bvo::VersionNumber current = from;
    // Published patches may lead in a circle: a version met twice ends the
    // walk like a missing patch.
    QSet<bvo::VersionNumber> visited;
    while (current != to) {
        visited.insert(current);
        auto p = std::find_if(m_patches.cbegin(), m_patches.cend(),
                              [&](const Patch& patch) { return patch.origin == current; });
        // `p` is the patch with the lowest destination from `current`. Since the list is sorted,
        // the loop can move on to higher destinations and stop at the first one past `to` or at
        // the next origin.
        if (p != m_patches.cend()) {
            for (auto next = p + 1; next != m_patches.cend() && next->origin == current && !(next->destination > to);
                 ++next)
                p = next;
        }
        if (p == m_patches.cend() || visited.contains(p->destination)) {
            BV_LOG(5, QStringLiteral("No patch from %1 to %2").arg(current.toString(), to.toString()));
            return {};
        }
        // `current` was marked as visited and the new destination was not, so each turn reaches a
        // new version and the loop has to end.
        chain.append(*p);
        current = p->destination;
    }
    return chain;
}

// Downloads the tree anew at each call. A null tree means that it is not listed, could not be
// fetched or is damaged; for the first there is only a log line, for the others also an error on
// m_api.
NextVersionTree RemoteProject::getTree(const bvo::VersionNumber& version) const
{
    BV_LOG(3, QStringLiteral("Downloading tree of version ") + version.toString());
    const auto description = m_trees.constFind(version);
    if (description == m_trees.constEnd()) {
        BV_LOG(5, QStringLiteral("No tree for version %1").arg(version.toString()));
        return NextVersionTree();
    }
    const QString url = m_rootUrl.toString() / description->path;
    const NetworkAccessManager::HttpData data = m_api.networkManager()->getContent(QUrl(url));
    if (data.failed) {
        downloadFailed(m_api, QUrl(url), data);
        return NextVersionTree();
    }
    // Made once for both ways the tree can be damaged: content that fails its check, and content
    // that passes but can not be read.
    const QString damaged = QStringLiteral("The update center's tree of version %1 is damaged: %2")
                                .arg(version.toString(), NetworkAccessManager::loggableUrl(QUrl(url)));
    if (!data.check(description->crc, description->size)) {
        BV_LOG(5, QStringLiteral("Http Data for version %1 tree at url %2 seems to be corrupted")
                      .arg(version.toString(), NetworkAccessManager::loggableUrl(QUrl(url))));
        const quint64 size = quint64(data.content.size());
        // The length is blamed only when the list gives both a CRC and a size and the sizes
        // differ: 900 bytes instead of 1000 reads "it is 900 bytes long, not 1000". In the other
        // cases the message gives both checksums.
        const QString check =
            description->crc != 0 && description->size != 0 && size != description->size
                ? QStringLiteral("it is %1 bytes long, not %2").arg(size).arg(description->size)
                : QStringLiteral("its CRC-32 is %1, not %2")
                      .arg(bvo::HashCrc32::toHexaString(bvo::HashCrc32::crc(data.content)),
                           bvo::HashCrc32::toHexaString(description->crc));
        documentDamaged(m_api, damaged, QUrl(url), check);
        return NextVersionTree();
    }
    const NextVersionTree tree = bv_nextversiontree_from_data(data.content);
    if (tree.isNull()) {
        BV_LOG(5, QStringLiteral("Tree for version %1 can not be unserialized").arg(version.toString()));
        documentDamaged(m_api, damaged, QUrl(url), QStringLiteral("it can not be read as a tree"));
    }
    return tree;
}

} // namespace osmero
} // namespace bvo
