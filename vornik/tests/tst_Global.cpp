/*
 * Checks through Qt's meta-object system that the enumeration OS of bvo::Global holds exactly
 * three keys with the values 1, 2 and 4, and that each value leads back to its name.
 */
#include <vornik/Global.h>

#include <QMetaEnum>
#include <QtTest>

class tst_Global : public QObject
{
    Q_OBJECT

private slots:
    void osEnumeration()
    {
        const QMetaObject& meta = bvo::Global::staticMetaObject;
        const QMetaEnum os = meta.enumerator(meta.indexOfEnumerator("OS"));
        QVERIFY(os.isValid());
        QCOMPARE(QString(os.valueToKey(1)), QStringLiteral("Windows"));
        QCOMPARE(QString(os.valueToKey(2)), QStringLiteral("Linux"));
        QCOMPARE(QString(os.valueToKey(4)), QStringLiteral("MacOsX"));
        QCOMPARE(os.keyCount(), 3);
    }
};

QTEST_GUILESS_MAIN(tst_Global)
#include "tst_Global.moc"
