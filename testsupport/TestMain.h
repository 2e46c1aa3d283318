#pragma once

// Included before every test source (osmero_add_tests): QTEST_MAIN and its
// variants then run the test through QtWarningGuard, so that an unexpected
// Qt warning fails it.

#include "QtWarningGuard.h"

#include <QtTest>

namespace QTest {
inline int osmeroGuardedExec(QObject* test, int argc, char** argv)
{
    return QtWarningGuard::exec(test, argc, argv);
}
} // namespace QTest

// QTEST_MAIN, QTEST_GUILESS_MAIN and QTEST_APPLESS_MAIN end in
// QTest::qExec(&tc, argc, argv).
#define qExec osmeroGuardedExec
