#pragma once

#include <bvo/osmero/OsmeroExport.h>
#include <bvo/osmero/OsmeroGlobalNS.h>

#include <QList>
#include <QMap>
#include <QMetaType>
#include <QSharedDataPointer>
#include <QString>

namespace bvo {
namespace osmero {

// Where an update stands: speed, message, file, step and one record per
// update group, group -1 being the whole update. Implicitly shared: copies
// are cheap and a write detaches the writer's copy.
class OSMERO_EXPORT Progress
{
public:
    struct GrpProgressData
    {
        double smooth = 0.0;
        double eta = -1.0; // milliseconds; -1: no estimate
        quint64 currentSize = 0;
        quint64 totalSize = 0;
        quint64 currentUnits = 0;
        quint64 totalUnits = 0;
        QString label;
        bool completed = false;
    };
    class ProgressData;

    Progress();
    // Group -1 at `fraction` of 100 units.
    explicit Progress(double fraction);
    Progress(const Progress& other);
    Progress& operator=(const Progress& other);
    ~Progress();

    double speed() const;
    void setSpeed(double speed);
    OsmeroGlobalNS::Step step() const;
    void setStep(OsmeroGlobalNS::Step step);
    QString message() const;
    void setMessage(const QString& message);
    QString file() const;
    void setFile(const QString& file);
    QMap<int, GrpProgressData> groups() const;

    // Group -1, created with the defaults when missing.
    void setSmoothProgress(double smooth);
    void setEta(double eta);
    void setCurrentSize(quint64 size);
    void setTotalSize(quint64 size);
    void setUnits(quint64 totalUnits, quint64 currentUnits);

    // Group g, created with the defaults when missing.
    void setGroupProgress(int g, double smooth, double eta, quint64 totalUnits, quint64 currentUnits,
                          quint64 totalSize, quint64 currentSize);
    void setGroupLabel(int g, const QString& label);
    void setGroupCompleted(int g, bool completed);

    // A missing group reads as its defaults.
    double smooth(int g) const;
    double eta(int g) const;
    quint64 currentSize(int g) const;
    quint64 totalSize(int g) const;
    quint64 currentUnits(int g) const;
    quint64 totalUnits(int g) const;
    QString label(int g) const;
    bool completed(int g) const;

    double progress(int g) const;             // of the group's own units
    double proportionOfProgress(int g) const; // of the units done in all
    double proportionOfTotal(int g) const;    // of the units in all
    double globalProgress(int g) const;       // group's units done of all units
    // Milliseconds left up to and including group g; -1 when a group on the
    // way has no estimate.
    double cumulatedEta(int g) const;

    QList<int> ids() const; // ascending, without -1
    int lastGroup() const;  // -1 when there is no group
    int idFromLabel(const QString& label) const;

private:
    GrpProgressData group(int g) const;
    GrpProgressData& editGroup(int g);

    QSharedDataPointer<ProgressData> d;
};

} // namespace osmero
} // namespace bvo

Q_DECLARE_METATYPE(bvo::osmero::Progress)
