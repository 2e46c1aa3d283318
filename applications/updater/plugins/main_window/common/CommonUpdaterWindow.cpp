/*
 * Turns the engine's states, progress and errors into what the window shows, and keys, settings
 * and closing into actions. setState puts the widgets back to a bare start and then shows what the
 * new state needs; setProgress fills in the bar, title and status line between states, and
 * showError replaces them with the error box. These three use the bar, label, box and buttons
 * unchecked, so those must exist before the first call. The carousel, the community menu and the
 * api may be null and are tested before use.
 */
#include "CommonUpdaterWindow.h"

#include "CarouselModel.h"
#include "CarouselView.h"
#include "CommonUpdaterErrorDialogBox.h"
#include "CommunityMenu.h"
#include "IProgressBar.h"
#include "Label.h"
#include "OpenLinkAction.h"

#include <bvo/updater/UpdaterPluginApi.h>
#include <vornik/DataSize.h>
#include <vornik/Logger.h>

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QGraphicsProxyWidget>
#include <QGraphicsScene>
#include <QKeyEvent>

namespace bvo {
namespace updater {

namespace {

// 2^30 bytes. Only sizes strictly above it get the other argument in transferText; exactly 2^30
// still counts as small.
constexpr quint64 kGiB = 1073741824;

} // namespace

CommonUpdaterWindow::CommonUpdaterWindow(UpdaterPluginApi* api, QWidget* parent)
    : SkinnableFramelessWindow(parent)
    , api(api)
    , scene(new QGraphicsScene(this))
    , m_playAction(new QAction(QObject::tr("Jouer"), this))
{
    m_playAction->setShortcut(QKeySequence(tr("CTRL+P")));
    connect(m_playAction, &QAction::triggered, this, &CommonUpdaterWindow::play);

    // Both actions live on the window itself: a menu bar without a parent
    // would be a stray window here and its shortcut would never fire.
    auto* settings = new QAction(QStringLiteral("settings"), this);
    connect(settings, &QAction::triggered, this, &CommonUpdaterWindow::showOptions);
    addAction(settings);
    addAction(m_playAction);
    // Ctrl+P stays dead until setState sees UpToDate.
    m_playAction->setEnabled(false);

    setMouseTracking(true);
    if (api)
        connect(api, &UpdaterPluginApi::settingChanged, this, &CommonUpdaterWindow::onSettingChanged);
}

// The view goes before the scene: a scene deletes the items still in it, so the other order could
// delete the view twice.
CommonUpdaterWindow::~CommonUpdaterWindow()
{
    delete carouselView;
    delete scene;
}

void CommonUpdaterWindow::setTitle(const QString& text)
{
    // The bare title is kept apart because the window's own title may carry a percentage;
    // setTitleProgress rebuilds it from this copy.
    title = text;
    setWindowTitle(title);
}

void CommonUpdaterWindow::keyPressEvent(QKeyEvent* event)
{
    // A held key acts once, so keeping Right pressed does not race through the carousel.
    if (event->isAutoRepeat())
        return;
    switch (event->key()) {
    case Qt::Key_Right:
        if (carouselView)
            carouselView->showNext();
        break;
    case Qt::Key_Left:
        if (carouselView)
            carouselView->showPrevious();
        break;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        // A bit test: Enter starts the game whenever UpToDate is among the state's bits.
        if (state & IUpdateEngine::UpToDate)
            emit play();
        break;
    case Qt::Key_Space:
        if (carouselView)
            carouselView->switchPause();
        break;
    case Qt::Key_F11:
        if (carouselView) {
            if (isFullScreen())
                showNormal();
            else
                showFullScreen();
        }
        break;
    case Qt::Key_Escape:
        emit showOptions();
        break;
    default:
        break;
    }
}

void CommonUpdaterWindow::closeEvent(QCloseEvent* event)
{
    // A refused close also brings a hidden window back, and leaves the saved geometry as it was.
    if (api && api->getSetting(QStringLiteral("ui.do_not_close"), false).toBool()) {
        event->ignore();
        setVisible(true);
        return;
    }
    if (api)
        api->setSetting(QStringLiteral("geometry"), saveGeometry(), true);
    event->accept();
}

void CommonUpdaterWindow::onSettingChanged(const QString& key, const QVariant&)
{
    // The menu key must match exactly, while any key under the carousel prefix reloads the whole
    // carousel: changing both the default and the sources loads it twice.
    if (key == QLatin1String("ui.community_menu"))
        loadCommunityMenuEntries();
    else if (key.startsWith(QLatin1String("ui.carousel.")))
        loadCarousel();
}

void CommonUpdaterWindow::loadCarousel()
{
    if (!carouselModel || !api)
        return;
    carouselModel->clear();
    const QByteArray fallback = api->getSetting(QStringLiteral("ui.carousel.default")).toByteArray();
    // The built-in data is shown at once, without waiting for the downloads started below.
    if (!fallback.isEmpty() && carouselModel->loadJson(fallback) && carouselView)
        carouselView->showNext();
    // Connected once however often the settings change: a second connection would advance the view
    // twice for each loaded signal and skip an item.
    if (!m_carouselConnected && carouselView) {
        connect(carouselModel, &CarouselModel::loaded, carouselView, &CarouselView::showNext);
        m_carouselConnected = true;
    }
    const QStringList sources = api->getSetting(QStringLiteral("ui.carousel.sources")).toStringList();
    for (const QString& source : sources) {
        // Only a web address can be downloaded: "bad" is a valid relative URL.
        const QUrl url(source);
        const bool web = url.isValid() && (url.scheme() == QLatin1String("http") || url.scheme() == QLatin1String("https"));
        // An address that is not web never reaches loadJson; a refused one is logged and the loop
        // goes on to the next.
        if (!web || !carouselModel->loadJson(url))
            BV_LOG(5, QStringLiteral("Error : %1 :  carousel data not downloaded").arg(source));
    }
}

void CommonUpdaterWindow::loadCommunityMenuEntries()
{
    if (!communityMenu || !api)
        return;
    communityMenu->clear();
    const QVariantList entries = api->getSetting(QStringLiteral("ui.community_menu")).toList();
    for (const QVariant& entry : entries) {
        const QVariantMap map = entry.toMap();
        // One bad entry is dropped on its own; the others still make it into the menu.
        if (!map.contains(QStringLiteral("txt")) || !map.contains(QStringLiteral("url")))
            continue;
        const QString text = map.value(QStringLiteral("txt")).toString();
        const QUrl url = map.value(QStringLiteral("url")).toUrl();
        if (text.isEmpty() || url.isEmpty() || !url.isValid())
            continue;
        communityMenu->addAction(new OpenLinkAction(text, url, this));
    }
}

void CommonUpdaterWindow::setState(IUpdateEngine::UpdateState newState)
{
    state = newState;
    // A stored error keeps its box up from state to state until CheckingUpdates clears it.
    errorBox->setVisible(!errorBox->error().isNull());
    playButton->hide();
    setStatusVisible(false);
    updateButton->hide();
    progressBar->setVisible(false);
    progressBar->setError(false);
    setWindowTitle(title);
    statusLabel->setAlternativeText(QString());

    if (state & IUpdateEngine::Updating) {
        progressBar->setVisible(true);
        setStatusVisible(true);
        // With no estimate yet, the status line shows "--" for the percentage and the title stays
        // bare.
        setProgress(osmero::Progress(-1.0));
    }
    if (state & IUpdateEngine::UpToDate) {
        // A duration of 0 keeps the alert going until the window becomes active.
        QApplication::alert(this, 0);
        activateWindow();
        playButton->show();
        m_playAction->setEnabled(true);
        return;
    }
    // Unlike the bit tests above, this compares the whole value, so a state with extra bits falls
    // to the default.
    switch (int(state)) {
    case IUpdateEngine::CheckingUpdates:
        setStatusVisible(true);
        statusLabel->setText(tr("Checking for updates..."));
        // Clearing the error keeps later states from showing it again; the box still needs hiding,
        // since its visibility was set above from the old error.
        errorBox->setError(UpdaterError());
        errorBox->hide();
        break;
    case IUpdateEngine::ElevationRequested:
        updateButton->show();
        break;
    case IUpdateEngine::UpdateFailed:
        // Shown even if no error has been stored yet.
        errorBox->show();
        break;
    default:
        break;
    }
}

void CommonUpdaterWindow::setStatusVisible(bool visible)
{
    // The label shows through its scene item once the skin embedded it.
    if (statusLabelProxy)
        statusLabelProxy->setVisible(visible);
    else
        statusLabel->setVisible(visible);
}

// Whole units, rounded down: 59999 ms is less than a minute, 90000 ms gives 1 minute, and 3600000
// ms is already more than an hour.
QString CommonUpdaterWindow::remainingTimeText(double etaMs)
{
    const qint64 seconds = qint64(etaMs / 1000);
    if (seconds >= 3600)
        return QObject::tr("More than an hour");
    if (seconds < 60)
        return QObject::tr("Less than a minute");
    return QObject::tr("Approximately %1 minute(s)").arg(seconds / 60);
}

void CommonUpdaterWindow::setProgress(osmero::Progress progress)
{
    const int step = progress.step();
    // These two steps hide the bar and the title's percentage, but still write the status line.
    const bool wanted = step != osmero::OsmeroGlobalNS::DownloadingResourcesList &&
                        step != osmero::OsmeroGlobalNS::ComputingModifications;
    progressBar->setVisible(wanted);
    setTitleProgress(progress.progress(-1), wanted);
    if (wanted)
        progressBar->setProgress(progress, false);

    QString text = statusText(progress, QStringLiteral("%1: %2%"));
    const double eta = progress.eta(-1);
    if (eta > 0)
        text += tr(" - Time remaining: %1").arg(remainingTimeText(eta));
    statusLabel->setText(text);

    statusLabel->setAlternativeText(transferText(tr("%1/s - %2 / %3"), progress));
}

void CommonUpdaterWindow::setTitleProgress(double fraction, bool withPercentage)
{
    // The percentage is cut, not rounded: 0.427 gives "[42%]" before the title, 0.004 gives
    // "[0%]", and 0 or less gives the title alone.
    if (fraction > 0 && withPercentage)
        setWindowTitle(QStringLiteral("[%1%] %2").arg(qint64(fraction * 100)).arg(title));
    else
        setWindowTitle(title);
}

QString CommonUpdaterWindow::statusText(const osmero::Progress& progress, const QString& phraseFormat) const
{
    // The class name is that of the actual object, so a skin's subclass with its own meta-object
    // looks up these phrases under its own name.
    const char* context = metaObject()->className();
    // A negative fraction means no estimate yet.
    const double fraction = progress.progress(-1);
    const QString message = progress.message();
    // The engine's own message wins over the step's phrase, and phraseFormat is then unused.
    if (!message.isEmpty()) {
        if (fraction > 0)
            return QCoreApplication::translate(context, "%1 - %2%").arg(message).arg(qint64(fraction * 100));
        return message;
    }
    const char* phrase = "Update in progress";
    if (progress.step() == osmero::OsmeroGlobalNS::DownloadingResourcesList)
        phrase = "Fetching updates content";
    else if (progress.step() == osmero::OsmeroGlobalNS::ComputingModifications)
        phrase = "Computing modifications";
    // Both values go in with one call, so a percent sign in a translated phrase is not taken for a
    // place marker. 0.4256 gives "Update in progress: 42.56%".
    return phraseFormat.arg(QCoreApplication::translate(context, phrase),
                            fraction >= 0 ? QString::number(fraction * 100, 'f', 2) : QStringLiteral("--"));
}

QString CommonUpdaterWindow::transferText(const QString& format, const osmero::Progress& progress)
{
    const double speed = progress.speed();
    const quint64 total = progress.totalSize(-1);
    const quint64 current = progress.currentSize(-1);
    // Empty only when all three are zero; a stalled transfer with known sizes still shows its
    // line.
    if (speed == 0 && total == 0 && current == 0)
        return QString();
    return format.arg(DataSize::fromBytes(quint64(speed)).toUserFriendlyString(-1))
        .arg(DataSize::fromBytes(current).toUserFriendlyString(current > kGiB ? 3 : 0))
        .arg(DataSize::fromBytes(total).toUserFriendlyString(total > kGiB ? 2 : 0));
}

// The state is left alone, and the stored error lets the box survive the next setState.
void CommonUpdaterWindow::showError(UpdaterError error)
{
    progressBar->setError(true);
    progressBar->setVisible(false);
    playButton->hide();
    updateButton->hide();
    setStatusVisible(false);
    errorBox->setError(error);
    errorBox->show();
}

// Does not show the box, so the note is seen only while the box is up.
void CommonUpdaterWindow::showErrorNote(const QString& note)
{
    errorBox->setNote(note);
}

} // namespace updater
} // namespace bvo
