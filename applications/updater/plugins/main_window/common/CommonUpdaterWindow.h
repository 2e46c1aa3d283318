#pragma once

#include "SkinnableFramelessWindow.h"

#include <bvo/osmero/Progress.h>
#include <bvo/updater/IUpdateEngine.h>
#include <bvo/updater/UpdaterError.h>

#include <QString>

class QAction;
class QGraphicsItem;
class QGraphicsProxyWidget;
class QGraphicsScene;

namespace bvo {
namespace updater {

class CarouselModel;
class CarouselView;
class CommonUpdaterErrorDialogBox;
class CommunityMenu;
class IProgressBar;
class Label;
class UpdaterPluginApi;

// The base of the updater's main window: keys, close guard, the carousel and
// community menu read from the settings, and a default presentation of the
// update state and progress. A game skin builds the scene and fills the item
// fields before the first state, progress or error is shown.
class CommonUpdaterWindow : public SkinnableFramelessWindow
{
    Q_OBJECT

public:
    CommonUpdaterWindow(UpdaterPluginApi* api, QWidget* parent = nullptr);
    ~CommonUpdaterWindow() override;

    virtual void setTitle(const QString& text);

    QAction* playAction() const { return m_playAction; }

public slots:
    virtual void setProgress(bvo::osmero::Progress progress);
    virtual void setState(bvo::updater::IUpdateEngine::UpdateState state);
    virtual void showError(bvo::updater::UpdaterError error);
    // A line the error box adds below the error it shows, until the next
    // error: what became of the player's click on its Details.
    void showErrorNote(const QString& note);

protected slots:
    virtual void loadCarousel();

protected:
    virtual void loadCommunityMenuEntries();

    void keyPressEvent(QKeyEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

    // "Less than a minute", "Approximately N minute(s)" or "More than an hour".
    static QString remainingTimeText(double etaMs);
    // The title, with "[N%] " ahead when `withPercentage` and the fraction
    // done is above 0.
    void setTitleProgress(double fraction, bool withPercentage);
    // A report's status: its message (with the whole percentage once some
    // progress is made), else the phrase of its step and the percentage with
    // two decimals put into `phraseFormat`. The texts are translated in the
    // context of the window's own class, so each skin has its own.
    QString statusText(const osmero::Progress& progress, const QString& phraseFormat) const;
    // `format` ("%1/s - %2 / %3" in the caller's translation) filled with the
    // speed, the current and the total size of the whole update; empty when
    // all three are 0.
    static QString transferText(const QString& format, const osmero::Progress& progress);

signals:
    void play();
    void startUpdate();
    void windowInitialized();
    void showOptions();

private slots:
    void onSettingChanged(const QString& key, const QVariant& value);

protected:
    UpdaterPluginApi* api;
    CarouselModel* carouselModel = nullptr;
    QGraphicsScene* scene;
    CommunityMenu* communityMenu = nullptr;
    IProgressBar* progressBar = nullptr;
    QGraphicsItem* playButton = nullptr;
    QGraphicsItem* updateButton = nullptr;
    CarouselView* carouselView = nullptr;
    QGraphicsProxyWidget* statusLabelProxy = nullptr;
    Label* statusLabel = nullptr;
    CommonUpdaterErrorDialogBox* errorBox = nullptr;
    QString title;
    IUpdateEngine::UpdateState state = IUpdateEngine::Initializing;

private:
    void setStatusVisible(bool visible);

    QAction* m_playAction;
    bool m_carouselConnected = false;
};

} // namespace updater
} // namespace bvo
