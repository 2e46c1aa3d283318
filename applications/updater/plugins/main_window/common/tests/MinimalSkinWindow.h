#pragma once

#include "CommonUpdaterErrorDialogBox.h"
#include "CommonUpdaterWindow.h"
#include "IProgressBar.h"
#include "Label.h"

#include <QGraphicsRectItem>
#include <QGraphicsScene>

// A progress display that only remembers what it was told.
class FakeProgressBar : public bvo::updater::IProgressBar
{
public:
    void setProgress(const bvo::osmero::Progress&, bool) override { ++reports; }
    void setError(bool error) override { hasError = error; }
    void setVisible(bool isVisible) override { visible = isVisible; }

    int reports = 0;
    bool hasError = false;
    bool visible = false;
};

// The smallest skin: plain items in the fields the base window drives, and
// read access to them.
class MinimalSkinWindow : public bvo::updater::CommonUpdaterWindow
{
public:
    explicit MinimalSkinWindow(bvo::updater::UpdaterPluginApi* api) : CommonUpdaterWindow(api)
    {
        scene->setSceneRect(0, 0, 400, 200);
        setScene(scene);
        resize(400, 200);
        playButton = scene->addRect(300, 150, 80, 30, QPen(), Qt::green);
        updateButton = scene->addRect(300, 150, 80, 30, QPen(), Qt::blue);
        // A plain child widget: the window falls back on it without a scene item.
        statusLabel = new bvo::updater::Label(this);
        statusLabel->setGeometry(10, 160, 280, 30);
        errorBox = new bvo::updater::CommonUpdaterErrorDialogBox;
        scene->addItem(errorBox);
        progressBar = &bar;
        setTitle(QStringLiteral("T"));
    }

    bvo::updater::Label* status() const { return statusLabel; }
    QGraphicsItem* playItem() const { return playButton; }
    QGraphicsItem* updateItem() const { return updateButton; }
    bvo::updater::CommonUpdaterErrorDialogBox* errors() const { return errorBox; }
    bvo::updater::IUpdateEngine::UpdateState shownState() const { return state; }
    bool statusShown() { return statusLabel->isVisibleTo(this); }

    FakeProgressBar bar;
};
