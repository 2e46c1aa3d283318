#pragma once

#include <QRegularExpression>

class QObject;

// Fails the running test on any Qt warning or critical message it did not
// expect: a stray "QObject::connect: No such signal" or "QIODevice::read:
// device not open" is a fault, not noise. Every test runs through it
// (TestMain.h, included before each test source).
class QtWarningGuard
{
public:
    // Runs the test object as QTest::qExec does, with the guard in front of
    // QtTest's own message handler while the test functions run.
    static int exec(QObject* test, int argc, char** argv);

    // Qt warnings and critical messages matching `pattern` are expected for
    // the rest of the running test function (its current data row): they
    // neither fail it nor are printed.
    static void expect(const QRegularExpression& pattern);
};
