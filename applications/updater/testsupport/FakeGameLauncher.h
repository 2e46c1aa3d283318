#pragma once

#include <bvo/updater/IGameLauncher.h>

#include <QObject>

// A game launcher that only counts the games it is asked to start; tests
// emit gameLaunched() themselves. Starting real games is the launcher
// plug-in's own business.
class FakeGameLauncher : public QObject, public bvo::updater::IGameLauncher
{
    Q_OBJECT
    Q_INTERFACES(bvo::updater::IGameLauncher)

public:
    bool launchGame() override
    {
        ++launches;
        return true;
    }

    int launches = 0;

signals:
    void gameLaunched();
};
