#pragma once

#include "CommonUpdaterWindow.h"

#include <bvo/osmero/Progress.h>

class QGraphicsItemGroup;
class QGraphicsPixmapItem;

namespace bvo {
namespace updater {

class SkinnedButton;
class UpdaterPluginApi;

// The game's window: a fixed 746 x 569 scene with the carousel, the frame,
// the window buttons, the community menu, the grouped progress display, the
// play, tutorial and update buttons, the error box, ornaments and a status
// line. While the pointer rests on the information button an update shows
// its transfer figures (speed and sizes) instead of its texts and times.
class QuenzoMainWindow : public CommonUpdaterWindow
{
    Q_OBJECT

public:
    // Builds the whole window without showing it; it starts in
    // CheckingUpdates and loads the carousel once the event loop turns.
    explicit QuenzoMainWindow(UpdaterPluginApi* api, QWidget* parent = nullptr);
    ~QuenzoMainWindow() override;

public slots:
    void setProgress(bvo::osmero::Progress progress) override;
    void setState(bvo::updater::IUpdateEngine::UpdateState state) override;

private slots:
    void showAlternativeInformations();
    void showDefaultInformations();

private:
    // The constructor's steps, in the order the scene stacks their items.
    void addCarousel(UpdaterPluginApi* api);
    void addFrame();
    void addCommunityMenu();
    void addProgressFrame();
    void addPlayButtons(UpdaterPluginApi* api);
    void addUpdateButton(UpdaterPluginApi* api);
    void addErrorBox();
    void applySettings(UpdaterPluginApi* api);
    void addDecorations();
    void addUpdateInfoButton();
    void addStatusLabel();
    void setAlternativeInformations(bool alternative);
    // The status while the update waits for the player: the installed and
    // the available version (the run settings "GAME_VERSION" and
    // "GAME_AVAILABLE_VERSION") and that it needs administrator rights.
    QString waitingText() const;

    QGraphicsItemGroup* decoration3Group; // scene items, owned by the scene
    QGraphicsItemGroup* decorationGroup;
    QGraphicsPixmapItem* decoration2Item;
    SkinnedButton* updateInfoButton;
    SkinnedButton* tutorialButton;
    bool alternativeInformations = false;
    osmero::Progress lastProgress;

    // Lets tests reach the scene items.
    friend class QuenzoMainWindowInspector;
};

// A hidden button at z 1001 with the game's faces "theme/quenzo/btn_<name>_
// {default,over,pressed}.png" under the text picture "theme/quenzo/txt/
// <text>_<lang>.png" of the user's language; with `disabledState` also a
// disabled face "btn_<name>_disabled.png" under "txt/<disabledText>_<lang>.png".
// The caller owns it, places it and adds it to a scene.
SkinnedButton* createButton(const QString& name, const QString& text, const QString& disabledText,
                            UpdaterPluginApi* api, bool disabledState);

} // namespace updater
} // namespace bvo
