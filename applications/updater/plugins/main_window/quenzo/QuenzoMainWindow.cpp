/*
 * Builds the whole window once, in the constructor, as items of a graphics scene, and afterwards
 * only moves between states by showing, hiding and rewriting those items. setState hides the
 * changeable ones first and then shows what the state's flags ask for. setProgress turns a report
 * into the bar, the title's percentage and the status text, and keeps the report so that hovering
 * over the information button can redraw it in its other form. Both use the item pointers
 * unchecked, so the add steps have to run before either is called.
 */
#include "QuenzoMainWindow.h"

#include "CarouselModel.h"
#include "CommonUpdaterErrorDialogBox.h"
#include "FancySkinnedButton.h"
#include "I18nImage.h"
#include "Label.h"
#include "OsXWindowFrameButtonsGroup.h"
#include "QuenzoCarouselView.h"
#include "QuenzoCommunityMenu.h"
#include "QuenzoCommunityMenuDropDownButton.h"
#include "QuenzoProgressFrame.h"
#include "Resource.h"
#include "SkinnedButton.h"

#include <bvo/updater/Updater.h>
#include <bvo/updater/UpdaterPluginApi.h>

#include <QAction>
#include <QApplication>
#include <QGraphicsItemGroup>
#include <QGraphicsPixmapItem>
#include <QGraphicsProxyWidget>
#include <QGraphicsScene>
#include <QIcon>

namespace bvo {
namespace updater {

namespace {

constexpr int kWidth = 746;
constexpr int kHeight = 569;
// Stacking from the bottom: the placeholder at -1, the carousel, the menu at 700, the frame at
// 1000, then the controls at 1001. The menu therefore slides under the frame's edge yet over the
// carousel.
constexpr qreal kFrameZ = 1000;
constexpr qreal kItemZ = 1001;
constexpr qreal kMenuZ = 700;
// The window's top bar: its buttons and the community menu's.
constexpr qreal kTopBar = 40;

QString skinName(const QString& file)
{
    // "frame_osx.png" becomes "theme/quenzo/frame_osx.png", the name under which resource looks
    // the file up.
    return QStringLiteral("theme/quenzo/") + file;
}

QString skinPath(const QString& file)
{
    return resource<QString>(skinName(file));
}

QPixmap face(const QString& background, const QString& text, UpdaterPluginApi* api)
{
    // arg() replaces only %1, since a place marker needs a digit after the percent sign. "play"
    // gives "txt/play_%(lang).png", and the language marker reaches the image builder intact.
    return bv_build_i18n_image(skinPath(background), skinPath(QStringLiteral("txt/%1_%(lang).png").arg(text)), api);
}

QVariant setting(UpdaterPluginApi* api, const QString& key)
{
    // Without an api the result is an invalid QVariant, which reads as an empty string or byte
    // array, so callers need no null check of their own.
    return api ? api->getSetting(key) : QVariant();
}

} // namespace

SkinnedButton* createButton(const QString& name, const QString& text, const QString& disabledText,
                            UpdaterPluginApi* api, bool disabledState)
{
    auto* button = new SkinnedButton;
    const QString background = QStringLiteral("btn_") + name;
    button->setPixmap(SkinnedButton::Normal, face(background + QStringLiteral("_default.png"), text, api));
    button->setPixmap(SkinnedButton::Hover, face(background + QStringLiteral("_over.png"), text, api));
    button->setPixmap(SkinnedButton::Pressed, face(background + QStringLiteral("_pressed.png"), text, api));
    // Without disabledState no disabled face is set and disabledText goes unused, as for the
    // tutorial button.
    if (disabledState)
        button->setPixmap(SkinnedButton::Disabled,
                          face(background + QStringLiteral("_disabled.png"), disabledText, api));
    button->setZValue(kItemZ);
    // Buttons start hidden; setState decides which of them appear.
    button->hide();
    return button;
}

QuenzoMainWindow::QuenzoMainWindow(UpdaterPluginApi* api, QWidget* parent)
    : CommonUpdaterWindow(api, parent)
{
    // Comes before any item that draws text is built.
    bv_register_skin_fonts();

    setScene(scene);
    // The size has to be fixed before the next line reads width() and height(). The scene then
    // matches the window one to one, and the add steps place their items from scene->width() and
    // scene->height().
    setFixedSize(kWidth, kHeight);
    scene->setSceneRect(0, 0, width(), height());

    addCarousel(api);
    addFrame();
    addCommunityMenu();
    addProgressFrame();
    addPlayButtons(api);
    addUpdateButton(api);
    addErrorBox();
    applySettings(api);
    addDecorations();
    addUpdateInfoButton();
    addStatusLabel();

    // The slot is looked up by name at run time, so renaming loadCarousel without changing this
    // string would still compile and then fail to load the carousel.
    QMetaObject::invokeMethod(this, "loadCarousel", Qt::QueuedConnection);
    // Has to stay last, because setState touches items from nearly all the steps above. Called
    // from a constructor, it runs this class's version even if a subclass overrides it.
    setState(IUpdateEngine::CheckingUpdates);
}

void QuenzoMainWindow::addCarousel(UpdaterPluginApi* api)
{
    carouselModel = new CarouselModel(api, this);
    auto* carousel = new QuenzoCarouselView(this);
    carouselView = carousel;
    carousel->setModel(carouselModel);
    carousel->setPos(14, 36);
    scene->addItem(carousel);
    // Under the carousel: what its place shows while no news item covers it.
    QGraphicsPixmapItem* placeholder = scene->addPixmap(resource<QPixmap>(skinName("carousel_placeholder.png")));
    // Taken from the carousel, so moving the carousel moves its placeholder along.
    placeholder->setPos(carousel->pos());
    placeholder->setZValue(-1);
}

void QuenzoMainWindow::addFrame()
{
    QGraphicsPixmapItem* frame = scene->addPixmap(resource<QPixmap>(skinName("frame_osx.png")));
    // The frame lies over the carousel and the menu. A plain pixmap item ignores mouse presses, so
    // these still reach what lies beneath it.
    frame->setZValue(kFrameZ);

    // A child widget of the window, not a scene item, so the z values above do not apply to it.
    auto* frameButtons = new OsXWindowFrameButtonsGroup(this);
    frameButtons->enableMaximizeButton(false);
    frameButtons->move(10, 10);
}

void QuenzoMainWindow::addCommunityMenu()
{
    const qreal w = scene->width();
    auto* dropDown = new QuenzoCommunityMenuDropDownButton;
    dropDown->setVisible(true);
    dropDown->setPos(w - dropDown->boundingRect().width() - 8, 8);
    dropDown->setZValue(kItemZ);
    scene->addItem(dropDown);

    auto* menu = new QuenzoCommunityMenu;
    communityMenu = menu;
    loadCommunityMenuEntries();
    // Set after the entries are loaded, because the menu's own width decides its x: the right edge
    // lands at 746 - 10 = 736.
    menu->setPos(w - 10 - menu->boundingRect().width(), 40);
    menu->setZValue(kMenuZ);
    scene->addItem(menu);
    connect(dropDown, &QuenzoCommunityMenuDropDownButton::clicked, menu, &CommunityMenu::toggle);
    // The button's arrow follows the menu's signals, not its own click, so it also stays right
    // when the menu opens or closes for another reason.
    connect(menu, &CommunityMenu::opened, dropDown, &QuenzoCommunityMenuDropDownButton::showUp);
    connect(menu, &CommunityMenu::closed, dropDown, &QuenzoCommunityMenuDropDownButton::showDown);
}

void QuenzoMainWindow::addProgressFrame()
{
    auto* progressFrame = new QuenzoProgressFrame;
    progressBar = progressFrame;
    progressFrame->setVisible(false);
    progressFrame->setPos(11, 448);
    progressFrame->setZValue(kItemZ);
    scene->addItem(progressFrame);
}

void QuenzoMainWindow::addPlayButtons(UpdaterPluginApi* api)
{
    SkinnedButton* play = createButton(QStringLiteral("play"), QStringLiteral("play"),
                                       QStringLiteral("play_disabled"), api, true);
    playButton = play;
    const QRectF playRect = play->boundingRect();
    // With a face of 190 x 48 this is (526, 506): 30 from the right edge and 15 from the bottom.
    const QPointF playPos(scene->width() - playRect.width() - 30, scene->height() - playRect.height() - 15);
    play->setPos(playPos);
    scene->addItem(play);
    connect(play, &SkinnedButton::clicked, this, &CommonUpdaterWindow::play);

    // The same "btn_play" background with the text "tutorial", laid exactly over the play button.
    // During an update setState shows one of the two, chosen by the Executable flag.
    tutorialButton = createButton(QStringLiteral("play"), QStringLiteral("tutorial"), QStringLiteral("play"), api,
                                  false);
    tutorialButton->setPos(playPos);
    scene->addItem(tutorialButton);
    connect(tutorialButton, &SkinnedButton::clicked, this, &CommonUpdaterWindow::play);
}

void QuenzoMainWindow::addUpdateButton(UpdaterPluginApi* api)
{
    // Not made by createButton, which would hide and stack this inner button; here the
    // FancySkinnedButton around it is what gets hidden, placed and stacked.
    auto* update = new SkinnedButton;
    const QString updateText = QStringLiteral("update");
    update->setPixmap(SkinnedButton::Normal, face(QStringLiteral("btn_update_default.png"), updateText, api));
    update->setPixmap(SkinnedButton::Hover, face(QStringLiteral("btn_update_over.png"), updateText, api));
    update->setPixmap(SkinnedButton::Pressed, face(QStringLiteral("btn_update_pressed.png"), updateText, api));
    auto* fancyUpdate = new FancySkinnedButton(update, resource<QPixmap>(skinName("fancy_button_left.png")),
                                               resource<QPixmap>(skinName("fancy_button_right.png")));
    updateButton = fancyUpdate;
    fancyUpdate->hide();
    // Shares its row, y 445, with decoration2Item, so the two are meant for different states.
    fancyUpdate->setPos((scene->width() - fancyUpdate->boundingRect().width()) / 2, 445);
    fancyUpdate->setZValue(kItemZ);
    scene->addItem(fancyUpdate);
    connect(fancyUpdate, &FancySkinnedButton::clicked, this, &CommonUpdaterWindow::startUpdate);
}

void QuenzoMainWindow::addErrorBox()
{
    errorBox = new CommonUpdaterErrorDialogBox;
    errorBox->setRect(0, 0, 500, 100);
    errorBox->setColor(Qt::black);
    errorBox->setOpacity(0.95);
    errorBox->setRadius(10);
    // Gives (123, 339), so the 100 high box ends at 439, just above the row at 445. The position
    // must be set before the height range, which is worked out from the box's bottom in the scene:
    // 439 - 40 = 399 at most.
    errorBox->setPos((scene->width() - 500) / 2, scene->height() - 230);
    // A long error grows the box upward, over the carousel, up to below the
    // window's top bar; the bottom stays clear for the buttons.
    errorBox->setHeightRange(100, errorBox->sceneBoundingRect().bottom() - kTopBar);
    errorBox->setZValue(kItemZ);
    scene->addItem(errorBox);
}

void QuenzoMainWindow::applySettings(UpdaterPluginApi* api)
{
    setTitle(tr("Updater %1").arg(setting(api, QString::fromLatin1(UPSETTING_GAME_NAME)).toString()));
    const QIcon icon(setting(api, QStringLiteral("ui.icon")).toString());
    setWindowIcon(icon);
    // Also set for the application, so that its other windows without an icon of their own take
    // it.
    QApplication::setWindowIcon(icon);
    // With nothing stored the array is empty and restoreGeometry leaves the window as it is. The
    // size is fixed, so what a stored value changes is the position.
    restoreGeometry(setting(api, QStringLiteral("geometry")).toByteArray());
}

void QuenzoMainWindow::addDecorations()
{
    const qreal w = scene->width();
    const qreal h = scene->height();
    // Loaded as an image because the right ornament is a horizontal mirror of the left one, and
    // QPixmap has no such call.
    const QImage ornament = resource<QImage>(skinName("decoration3.png"));
    auto* left = new QGraphicsPixmapItem(QPixmap::fromImage(ornament));
    left->setPos(10, h - ornament.height());
    auto* right = new QGraphicsPixmapItem(QPixmap::fromImage(ornament.mirrored(true, false)));
    right->setPos(w - ornament.width() - 10, h - ornament.height());
    // Grouping puts both into the scene and lets setState switch them with one call. They share
    // the frame's z and are added later, so they draw over it.
    decoration3Group = scene->createItemGroup({left, right});
    decoration3Group->setZValue(kFrameZ);

    auto* centre = new QGraphicsPixmapItem(resource<QPixmap>(skinName("decoration.png")));
    centre->setPos(305, 495);
    decorationGroup = scene->createItemGroup({centre});
    decorationGroup->setZValue(kFrameZ);

    decoration2Item = scene->addPixmap(resource<QPixmap>(skinName("decoration2.png")));
    decoration2Item->setPos((w - decoration2Item->boundingRect().width()) / 2, 445);
    decoration2Item->setZValue(kFrameZ);
}

void QuenzoMainWindow::addUpdateInfoButton()
{
    updateInfoButton = new SkinnedButton;
    updateInfoButton->setPixmap(SkinnedButton::Normal, resource<QPixmap>(skinName("btn_update_info_default.png")));
    updateInfoButton->setPixmap(SkinnedButton::Hover, resource<QPixmap>(skinName("btn_update_info_over.png")));
    updateInfoButton->setPixmap(SkinnedButton::Pressed, resource<QPixmap>(skinName("btn_update_info_selected.png")));
    updateInfoButton->setPos(30, 530);
    updateInfoButton->setZValue(kItemZ);
    scene->addItem(updateInfoButton);
    // The button itself stays visible in all states; only the pointer entering or leaving it
    // matters.
    connect(updateInfoButton, &SkinnedButton::entered, this, &QuenzoMainWindow::showAlternativeInformations);
    connect(updateInfoButton, &SkinnedButton::leaved, this, &QuenzoMainWindow::showDefaultInformations);
}

void QuenzoMainWindow::addStatusLabel()
{
    statusLabel = new Label;
    statusLabel->setColor(QColor(QStringLiteral("#3b3b3b")));
    statusLabel->setFixedSize(400, 45);
    // Text sits at the bottom of the 45 pixel label, so a second line, such as the remaining time,
    // grows upward and the last line keeps its place.
    statusLabel->setAlignment(Qt::AlignBottom);
    statusLabel->setFontSize(13);
    // The proxy and the label follow each other's visibility, which is why setState can hide and
    // show the label alone.
    statusLabelProxy = scene->addWidget(statusLabel);
    statusLabelProxy->setPos(60, 508);
    statusLabelProxy->setZValue(kItemZ);
}

QuenzoMainWindow::~QuenzoMainWindow() = default;

// The state is a set of flags, so several of the blocks below can apply at once: UpToDate with
// UpdateFailed shows an enabled play button and the error box together.
void QuenzoMainWindow::setState(IUpdateEngine::UpdateState newState)
{
    state = newState;
    errorBox->hide();
    statusLabel->hide();
    progressBar->setVisible(false);
    decoration3Group->hide();
    decorationGroup->hide();
    decoration2Item->hide();
    playButton->hide();
    tutorialButton->hide();
    updateButton->hide();
    playAction()->setEnabled(false);

    // Drops the old report and the title's percentage, so hovering in a new update cannot bring
    // back figures of the last one.
    lastProgress = osmero::Progress();
    setWindowTitle(title);

    auto* play = static_cast<SkinnedButton*>(playButton);
    // Compared as a whole, not by flag: CheckingUpdates joined with UpdatePending skips this block
    // and ends at the error box.
    if (state == IUpdateEngine::CheckingUpdates) {
        statusLabel->setText(tr("Checking for updates..."));
        statusLabel->show();
        errorBox->setError(UpdaterError());
        decoration3Group->show();
        decoration2Item->show();
    } else if (state & IUpdateEngine::ElevationRequested) {
        // The update waits for the player's consent to gain the rights; with
        // UpdateFailed, after a failed attempt, beside the error box.
        updateButton->show();
        statusLabel->setText(waitingText());
        statusLabel->setAlternativeText(QString());
        statusLabel->show();
    } else if (state & IUpdateEngine::Updating) {
        progressBar->setVisible(true);
        statusLabel->show();
        // An empty report writes the first text, "Update in progress : 0.00%", and leaves the bar
        // hidden until a report with a suitable step arrives.
        setProgress(osmero::Progress());
        decorationGroup->show();
        if (state & IUpdateEngine::Executable) {
            // The tutorial button is enabled and emits play() although the update still runs;
            // playAction stays disabled.
            tutorialButton->show();
        } else {
            play->show();
            play->disable();
        }
    }
    if (state & IUpdateEngine::UpToDate) {
        decorationGroup->show();
        play->show();
        play->enable(true);
        playAction()->setEnabled(true);
        statusLabel->setText(tr("Quenzo is up to date - Game version : <b>%1</b>")
                                 .arg(setting(api, QStringLiteral("GAME_VERSION")).toString()));
        statusLabel->setAlternativeText(QString());
        // Beside a pending update's or a failure's box, "up to date" would
        // contradict it.
        statusLabel->setVisible(!(state & (IUpdateEngine::UpdatePending | IUpdateEngine::UpdateFailed)));
        decoration2Item->show();
    }
    // Only shows the box. Its text is whatever was last given to it, so the error has to be set
    // separately.
    if (state & (IUpdateEngine::UpdateFailed | IUpdateEngine::UpdatePending))
        errorBox->show();
}

QString QuenzoMainWindow::waitingText() const
{
    // Escaped because the versions go into a text with markup, where a "<" would otherwise be read
    // as a tag.
    const QString installed = setting(api, QStringLiteral("GAME_VERSION")).toString().toHtmlEscaped();
    const QString available = setting(api, QStringLiteral("GAME_AVAILABLE_VERSION")).toString().toHtmlEscaped();
    // Both versions are needed for the detailed sentence; if either is empty the general one is
    // used.
    const QString versions = installed.isEmpty() || available.isEmpty()
                                 ? tr("An update is available.")
                                 : tr("Version %1 installed, %2 available.").arg(installed, available);
    return versions + tr("<br />Updating needs administrator rights.");
}

void QuenzoMainWindow::setProgress(osmero::Progress progress)
{
    lastProgress = progress;
    const int step = progress.step();
    // Only the steps that report group progress show the display; fetching
    // the patches' lists is not the update's work, and its fraction would
    // fill the bar before the work begins.
    const bool shown = (step & 3) && step != osmero::OsmeroGlobalNS::DownloadingResourcesList;
    progressBar->setVisible(shown);

    // A fraction of 0.4257 gives "[42%] Updater Quenzo"; while the bar is hidden the title stays
    // plain.
    setTitleProgress(progress.progress(-1), shown);
    if (shown)
        progressBar->setProgress(progress, alternativeInformations);

    // With no transfer figures transferText is empty and the ordinary text below is used, so
    // hovering does not blank the line.
    if (alternativeInformations) {
        const QString transfer = transferText(tr("%1/s - %2 / %3"), progress);
        if (!transfer.isEmpty()) {
            statusLabel->setText(transfer);
            return;
        }
    }

    QString text = statusText(progress, QStringLiteral("%1 : %2%"));
    // Milliseconds. Both an unknown time, -1, and 0 leave the line out.
    const double eta = progress.eta(-1);
    if (eta > 0)
        text += tr("<br /> Time remaining: %1").arg(remainingTimeText(eta));
    statusLabel->setText(text);
}

void QuenzoMainWindow::showAlternativeInformations()
{
    setAlternativeInformations(true);
}

void QuenzoMainWindow::showDefaultInformations()
{
    setAlternativeInformations(false);
}

void QuenzoMainWindow::setAlternativeInformations(bool alternative)
{
    alternativeInformations = alternative;
    // Redraws at once only during an update; elsewhere setProgress would overwrite a text such as
    // "up to date". The choice is kept all the same and applies to the next report.
    if (state & IUpdateEngine::Updating)
        setProgress(lastProgress);
}

} // namespace updater
} // namespace bvo
