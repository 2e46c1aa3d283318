/*
 * Keeps a snapshot of progress as counters per group, in a map where id -1 stands for the whole
 * operation. Setters reach an entry through editGroup(), which creates it when absent, while
 * getters go through group(), which never does. Ratios are computed from the stored units on each
 * call, so they follow later changes. The whole is not summed from the groups: whoever fills the
 * object must set both consistently. Copies share their data until one of them is changed.
 */
#include <bvo/osmero/Progress.h>

namespace bvo {
namespace osmero {

class Progress::ProgressData : public QSharedData
{
public:
    QMap<int, GrpProgressData> groups;
    double speed = 0.0;
    QString message;
    QString file;
    OsmeroGlobalNS::Step step = OsmeroGlobalNS::Step(0);
};

namespace {

// A zero total gives 0.0 instead of NaN or infinity. The result is not capped: 120 of 100 units
// gives 1.2.
double ratio(quint64 numerator, quint64 denominator)
{
    if (denominator == 0)
        return 0.0;
    return double(numerator) / double(denominator);
}

} // namespace

Progress::Progress()
    : d(new ProgressData)
{
}

Progress::Progress(double fraction)
    : d(new ProgressData)
{
    // Truncated toward zero; a negative or NaN fraction counts as nothing done.
    const double units = fraction * 100;
    // A fraction of 0.257 becomes 25 of 100 units, so progress(-1) then returns 0.25.
    setUnits(100, units > 0 ? quint64(units) : 0);
}

Progress::Progress(const Progress& other) = default;
Progress& Progress::operator=(const Progress& other) = default;
Progress::~Progress() = default;

double Progress::speed() const { return d->speed; }
void Progress::setSpeed(double speed) { d->speed = speed; }
OsmeroGlobalNS::Step Progress::step() const { return d->step; }
void Progress::setStep(OsmeroGlobalNS::Step step) { d->step = step; }
QString Progress::message() const { return d->message; }
void Progress::setMessage(const QString& message) { d->message = message; }
QString Progress::file() const { return d->file; }
void Progress::setFile(const QString& file) { d->file = file; }
QMap<int, Progress::GrpProgressData> Progress::groups() const { return d->groups; }

Progress::GrpProgressData Progress::group(int g) const
{
    // value() returns a default entry for an unknown id without inserting it, so asking does not
    // alter ids().
    return d->groups.value(g);
}

// Use the reference at once: if this object is copied while it is held, a write through it changes
// both copies.
Progress::GrpProgressData& Progress::editGroup(int g)
{
    // operator[] on the non-const pointer detaches, then inserts the defaults.
    return d->groups[g];
}

void Progress::setSmoothProgress(double smooth) { editGroup(-1).smooth = smooth; }
void Progress::setEta(double eta) { editGroup(-1).eta = eta; }
void Progress::setCurrentSize(quint64 size) { editGroup(-1).currentSize = size; }
void Progress::setTotalSize(quint64 size) { editGroup(-1).totalSize = size; }

void Progress::setUnits(quint64 totalUnits, quint64 currentUnits)
{
    GrpProgressData& whole = editGroup(-1);
    whole.totalUnits = totalUnits;
    whole.currentUnits = currentUnits;
}

void Progress::setGroupProgress(int g, double smooth, double eta, quint64 totalUnits, quint64 currentUnits,
                                quint64 totalSize, quint64 currentSize)
{
    // Label and completed flag are left as they were.
    GrpProgressData& group = editGroup(g);
    group.smooth = smooth;
    group.eta = eta;
    group.totalUnits = totalUnits;
    group.currentUnits = currentUnits;
    group.totalSize = totalSize;
    group.currentSize = currentSize;
}

void Progress::setGroupLabel(int g, const QString& label) { editGroup(g).label = label; }
void Progress::setGroupCompleted(int g, bool completed) { editGroup(g).completed = completed; }

double Progress::smooth(int g) const { return group(g).smooth; }
double Progress::eta(int g) const { return group(g).eta; }
quint64 Progress::currentSize(int g) const { return group(g).currentSize; }
quint64 Progress::totalSize(int g) const { return group(g).totalSize; }
quint64 Progress::currentUnits(int g) const { return group(g).currentUnits; }
quint64 Progress::totalUnits(int g) const { return group(g).totalUnits; }
QString Progress::label(int g) const { return group(g).label; }
bool Progress::completed(int g) const { return group(g).completed; }

double Progress::progress(int g) const
{
    return ratio(currentUnits(g), totalUnits(g));
}

double Progress::proportionOfProgress(int g) const
{
    return ratio(currentUnits(g), currentUnits(-1));
}

double Progress::proportionOfTotal(int g) const
{
    return ratio(totalUnits(g), totalUnits(-1));
}

// Take a group with 20 of 40 units done and a whole with 80 of 200. progress() is 0.5,
// proportionOfProgress() 20/80 = 0.25, proportionOfTotal() 40/200 = 0.2, and this one 20/200 =
// 0.1.
double Progress::globalProgress(int g) const
{
    return ratio(currentUnits(g), totalUnits(-1));
}

// Adds the etas of groups 0 to g, g included. With etas 10, 5 and -1 for groups 0, 1 and 2, g = 1
// gives 15 and g = 2 gives -1, as one eta of -1 spoils the sum.
double Progress::cumulatedEta(int g) const
{
    double sum = 0.0;
    for (auto it = d->groups.cbegin(); it != d->groups.cend(); ++it) {
        if (it.key() < 0)
            continue;
        // QMap iterates in ascending key order, so no later group can qualify.
        if (it.key() > g)
            break;
        if (it.value().eta == -1.0)
            return -1.0;
        sum += it.value().eta;
    }
    return sum;
}

QList<int> Progress::ids() const
{
    QList<int> result = d->groups.keys();
    result.removeAll(-1);
    return result;
}

int Progress::lastGroup() const
{
    const QList<int> all = ids();
    // Keys come sorted, so the last is the highest id; -1 means there are no groups.
    return all.isEmpty() ? -1 : all.last();
}

// With duplicate labels the lowest id wins. The whole's entry is searched too, so -1 means either
// that entry or no match.
int Progress::idFromLabel(const QString& label) const
{
    for (auto it = d->groups.cbegin(); it != d->groups.cend(); ++it) {
        if (it.value().label == label)
            return it.key();
    }
    return -1;
}

} // namespace osmero
} // namespace bvo
