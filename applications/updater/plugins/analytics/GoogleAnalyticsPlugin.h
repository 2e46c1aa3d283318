#pragma once

#include <bvo/updater/UpdaterPlugin.h>

#include <bvo/osmero/Progress.h>
#include <bvo/osmero/UpdateResult.h>

#include <QByteArray>
#include <QHash>
#include <QMap>
#include <QString>
#include <QVariant>

namespace bvo {
namespace updater {

// The domain hash of the classic tracking code; 0 for an empty name.
int hashDomain(const QByteArray& domain);

// Reports the updater's use to an analytics collector, one GET of
// "/__utm.gif" per hit (page, event or timing), in the classic tracking
// protocol: the session set up at start, update results with their mean
// download speed and (for one run in a hundred) their timings, and game
// launches.
//
// Deployment settings, read once at start:
//   "ga.collector_url"  scheme and host of the collector; empty sends nothing
//   "ga.account_id"     the property identifier ("utmac")
//   "ga.domain"         the tracked domain (cookie hash, referrer host)
// The visitor and the hit history are kept in the other "ga." settings.
class GoogleAnalyticsPlugin : public UpdaterPlugin
{
    Q_OBJECT
    Q_PLUGIN_METADATA(IID UPDATER_PLUGIN_IID)

public:
    struct CustomVariable
    {
        // The protocol's custom-variable scopes.
        enum Scope {
            VisitorScope = 1,
            SessionScope = 2,
            PageScope = 3,
        };

        int index = 0;
        Scope scope = SessionScope;
        QString name;
        QVariant value;
    };

    GoogleAnalyticsPlugin();
    ~GoogleAnalyticsPlugin() override;

    bool init() override;
    void objectAdded(QObject* object) override;

    // Hits. An empty path is "/updater/" followed by the title.
    void sendAnalyticsPage(const QString& title, const QString& path);
    void sendAnalyticsEvent(const QString& page, const QString& category, const QString& action,
                            const QString& label, int value);
    void sendAnalyticsTimer(const QString& page, const QString& category, const QString& variable, int time,
                            const QString& label);
    // A null value removes the slot; the variables ride on every later hit.
    void setCustomVariable(int index, const QString& name, const QVariant& value, CustomVariable::Scope scope);
    // The custom-variable part of "utme"; empty when none is set.
    QString customVariablesToString() const;
    QString getUserAgent() const;

    // The label of a download speed (bytes per second): "<28KB" ... ">100MB".
    static QString speedToString(quint64 bytesPerSecond);

    // Whether this run reports timings. Decided at construction; tests set it.
    Q_INVOKABLE void setSampled(bool sampled) { m_sampled = sampled; }

private slots:
    void onProjectUpdated(bvo::osmero::UpdateResultPtr result);
    void onProgress(bvo::osmero::Progress progress);
    void onProjectChanged(const QString& project);
    void onGameLaunched();

private:
    QHash<QString, QVariant> initDict() const;
    void sendAnalyticsData(QHash<QString, QVariant> dict);
    void raiseCounter(const QString& key);

    QMap<int, CustomVariable> m_customVariables;
    bool m_sampled = false;
    int m_gameLaunchCount = 0;
    int m_progressSamples = 0;
    double m_meanSpeed = 0.0;         // bytes per second, over the whole run
    quint64 m_updateStart = 0;        // milliseconds since the epoch
    quint64 m_estimatedDuration = 0;  // milliseconds; 0 until taken at 25 %
    qint64 m_constructionTime = 0;    // milliseconds since the epoch

    // Deployment values, fixed for the run.
    QString m_collectorUrl;
    QByteArray m_accountId;
    QByteArray m_domain;
};

} // namespace updater
} // namespace bvo
