#pragma once

// Included before every test source (osmero_add_tests): QTEST_MAIN and its
// variants then run the test through QtWarningGuard, so that an unexpected
// Qt warning fails it, and the test keeps what it makes in a temporary
// folder of its own.

#include "OwnTemporaryFolder.h"
#include "QtWarningGuard.h"

#include <QtTest>

// Made before main(), so that the test object's members already see it.
static const OwnTemporaryFolder osmeroOwnTemporaryFolder;

namespace QTest {
inline int osmeroGuardedExec(QObject* test, int argc, char** argv)
{
    return QtWarningGuard::exec(test, argc, argv);
}
} // namespace QTest

// QTEST_MAIN, QTEST_GUILESS_MAIN and QTEST_APPLESS_MAIN end in
// QTest::qExec(&tc, argc, argv).
#define qExec osmeroGuardedExec
