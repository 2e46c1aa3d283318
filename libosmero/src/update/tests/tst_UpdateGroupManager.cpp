/*
 * Checks the registry of update groups, which are found by priority, label, id or component. Each
 * accepted declaration, added component or removal emits groupsChanged once, and a refused one
 * emits nothing, so the tests count signals as well as groups. The registry must also accept
 * declarations from several threads at once.
 */
#include "update/UpdateGroupManager.h"

#include <QtConcurrent>
#include <QtTest>

using namespace bvo::osmero;

class tst_UpdateGroupManager : public QObject
{
    Q_OBJECT

private slots:
    void declaresAGroup();
    void refusals_data();
    void refusals();
    void components();
    void idFollowsTheQueueRenumbering();
    void removeGroupe();
    void declarationsFromWorkers();
};

void tst_UpdateGroupManager::declaresAGroup()
{
    UpdateGroupManager manager;
    QVERIFY(!manager.hasGroups());
    QSignalSpy changed(&manager, &UpdateGroupManager::groupsChanged);
    const UpdateGroupPtr group = manager.addGroup(10, "Voices");
    QVERIFY(group);
    QCOMPARE(group->priority(), 10);
    // The id starts out equal to the priority; the two part only when setId is called.
    QCOMPARE(group->id(), 10);
    QCOMPARE(group->label(), QStringLiteral("Voices"));
    QVERIFY(group->components().isEmpty());
    // A group that has no component yet does not count as complete.
    QVERIFY(!group->isComplete());
    QCOMPARE(changed.count(), 1);
    QVERIFY(manager.hasGroups());
    QCOMPARE(manager.groups(), QList<UpdateGroupPtr>{group});
    QCOMPARE(manager.fromPriority(10), group);
    QCOMPARE(manager.fromLabel("Voices"), group);
}

void tst_UpdateGroupManager::refusals_data()
{
    QTest::addColumn<int>("priority");
    QTest::addColumn<QString>("label");
    QTest::addColumn<bool>("accepted");
    // Priority and label must each be unique by themselves, and labels are compared with case, so
    // "voices" may stand beside "Voices".
    QTest::newRow("same priority") << 10 << "Music" << false;
    QTest::newRow("same label") << 11 << "Voices" << false;
    QTest::newRow("label in another case") << 11 << "voices" << true;
}

void tst_UpdateGroupManager::refusals()
{
    QFETCH(int, priority);
    QFETCH(QString, label);
    QFETCH(bool, accepted);
    UpdateGroupManager manager;
    QVERIFY(manager.addGroup(10, "Voices"));
    QSignalSpy changed(&manager, &UpdateGroupManager::groupsChanged);
    // A refusal is reported by a null pointer, and the group already there stays.
    QCOMPARE(!manager.addGroup(priority, label).isNull(), accepted);
    QCOMPARE(changed.count(), accepted ? 1 : 0);
    QCOMPARE(manager.groups().size(), accepted ? 2 : 1);
}

void tst_UpdateGroupManager::components()
{
    UpdateGroupManager manager;
    const UpdateGroupPtr group = manager.addGroup(10, "Voices");
    QSignalSpy changed(&manager, &UpdateGroupManager::groupsChanged);
    manager.addComponent(10, "voix-fr");
    // Adding the same component again is ignored, so one signal is counted for two calls.
    manager.addComponent(10, "voix-fr");
    QCOMPARE(changed.count(), 1);
    // No group has priority 12: the component is dropped without a signal and no group is made for
    // it.
    manager.addComponent(12, "music");
    QCOMPARE(changed.count(), 1);
    QCOMPARE(group->components(), QStringList{"voix-fr"});
    QCOMPARE(manager.fromComponent("voix-fr"), group);
    QVERIFY(!manager.fromComponent("Voix-FR"));
    QVERIFY(!manager.fromComponent("music"));
}

void tst_UpdateGroupManager::idFollowsTheQueueRenumbering()
{
    UpdateGroupManager manager;
    const UpdateGroupPtr ten = manager.addGroup(10, "a");
    const UpdateGroupPtr negative = manager.addGroup(-5, "b");
    QCOMPARE(manager.fromId(10), ten);
    // The ids are set on the groups themselves, 10 becoming 3010 and -5 becoming 2995. The manager
    // must look at the present id, since it is not told of the change.
    for (const UpdateGroupPtr& g : manager.groups())
        g->setId(g->priority() + 3000);
    QCOMPARE(manager.fromId(3010), ten);
    QVERIFY(!manager.fromId(10));
    QCOMPARE(negative->id(), 2995);
    QCOMPARE(manager.fromPriority(-5), negative);
}

void tst_UpdateGroupManager::removeGroupe()
{
    UpdateGroupManager manager;
    const UpdateGroupPtr group = manager.addGroup(10, "a");
    QSignalSpy changed(&manager, &UpdateGroupManager::groupsChanged);
    // An equal group that was created separately is not the registered one, so nothing is removed.
    manager.removeGroupe(UpdateGroupPtr::create(10, "a"));
    QCOMPARE(changed.count(), 0);
    QCOMPARE(manager.groups().size(), 1);
    manager.removeGroupe(group);
    QCOMPARE(changed.count(), 1);
    QVERIFY(!manager.hasGroups());
}

void tst_UpdateGroupManager::declarationsFromWorkers()
{
    UpdateGroupManager manager;
    // QSignalSpy records without a lock: count signals from workers atomically.
    QAtomicInt changed;
    // A direct connection runs the lambda in the emitting thread; a queued one would wait for an
    // event loop that this test does not run.
    connect(&manager, &UpdateGroupManager::groupsChanged, this, [&changed] { changed.fetchAndAddRelaxed(1); },
            Qt::DirectConnection);
    // Every priority twice, from several threads: one declaration wins each.
    QList<int> priorities;
    for (int i = 0; i < 200; ++i)
        priorities << i % 100;
    QtConcurrent::blockingMap(priorities, [&manager](int p) {
        // Only the thread whose declaration won adds the component, giving 100 signals for groups
        // and 100 for components. The blocking call returns after the last of them.
        if (manager.addGroup(p, QString::number(p)))
            manager.addComponent(p, "c");
    });
    QCOMPARE(manager.groups().size(), 100);
    QCOMPARE(changed.loadRelaxed(), 200);
}

QTEST_GUILESS_MAIN(tst_UpdateGroupManager)
#include "tst_UpdateGroupManager.moc"
