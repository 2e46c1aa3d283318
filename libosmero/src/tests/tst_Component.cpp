/*
 * Checks the small rules of a component: when it is valid, when it may be switched on or off, and
 * what makes two of them equal. The tests build components directly, without a project or an
 * engine, so nothing is shared between them.
 */
#include <bvo/osmero/Component.h>

#include <QtTest>

using bvo::osmero::Component;

class tst_Component : public QObject
{
    Q_OBJECT

private slots:
    void validity_data()
    {
        QTest::addColumn<Component>("component");
        QTest::addColumn<bool>("valid");
        QTest::newRow("default") << Component() << false;
        // An empty name counts the same as no name at all.
        QTest::newRow("empty name") << Component(QByteArray()) << false;
        QTest::newRow("named") << Component("game") << true;
    }

    void validity()
    {
        QFETCH(Component, component);
        QFETCH(bool, valid);
        QCOMPARE(component.isValid(), valid);
        QVERIFY2(component.isOptional() && !component.isActivated() && !component.isEmpty(),
                 "a new component is optional, inactive and not empty");
    }

    void activationRules()
    {
        Component component("music");
        QVERIFY2(component.activate(true), "an optional component activates");
        QVERIFY2(component.activate(false), "an optional component deactivates");
        QVERIFY(!component.isActivated());

        // The component is inactive at this point, so the next call is a real change and the
        // refusal after it has a state to keep.
        component.setOptional(false);
        QVERIFY2(component.activate(true), "a mandatory component activates");
        QVERIFY2(!component.activate(false), "a mandatory component refuses deactivation");
        QVERIFY2(component.isActivated(), "the refused deactivation changed nothing");
    }

    void equalityIsByName()
    {
        Component a("music");
        Component b("music");
        b.setOptional(false);
        b.activate(true);
        b.setIsEmpty(true);
        // b now differs from a in its three flags, so equality can come from the name alone.
        QVERIFY(a == b);
        QVERIFY(a == QByteArray("music"));
        // A prefix does not match, nor does another letter case below.
        QVERIFY(!(a == QByteArray("musi")));
        QVERIFY(!(a == Component("Music")));
    }
};

QTEST_GUILESS_MAIN(tst_Component)
#include "tst_Component.moc"
