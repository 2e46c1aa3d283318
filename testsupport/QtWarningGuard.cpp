#include "QtWarningGuard.h"

#include <QByteArray>
#include <QList>
#include <QMutex>
#include <QMutexLocker>
#include <QtTest>

#include <algorithm>

namespace {

struct Expected
{
    QRegularExpression pattern;
    QByteArray test; // the test function and data row it was expected in
};

QtMessageHandler g_previous = nullptr;
QMutex g_expectedMutex;
QList<Expected> g_expected;

QByteArray runningTest()
{
    return QByteArray(QTest::currentTestFunction()) + '(' + QTest::currentDataTag() + ')';
}

bool isExpected(const QString& message)
{
    // The offscreen platform the tests run on says what it can not do for a
    // window; that is no fault of the code under test.
    static const QRegularExpression platformLimit(QStringLiteral("^This plugin does not support "));
    if (platformLimit.match(message).hasMatch())
        return true;
    const QByteArray test = runningTest();
    QMutexLocker lock(&g_expectedMutex);
    for (const Expected& expected : qAsConst(g_expected)) {
        if (expected.test == test && expected.pattern.match(message).hasMatch())
            return true;
    }
    return false;
}

void guard(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    const bool warning = type == QtWarningMsg || type == QtCriticalMsg;
    if (warning && isExpected(message))
        return;
    g_previous(type, context, message);
    if (warning)
        QTest::qFail(qPrintable(QStringLiteral("Unexpected Qt message: ") + message), context.file, context.line);
}

} // namespace

int QtWarningGuard::exec(QObject* test, int argc, char** argv)
{
    // QtTest installs its handler when it starts logging, in qInit.
    QTest::qInit(test, argc, argv);
    g_previous = qInstallMessageHandler(guard);
    const int failures = QTest::qRun();
    qInstallMessageHandler(g_previous);
    QTest::qCleanup();
    return failures;
}

void QtWarningGuard::expect(const QRegularExpression& pattern)
{
    const QByteArray test = runningTest();
    QMutexLocker lock(&g_expectedMutex);
    // What earlier test functions expected no longer holds.
    g_expected.erase(std::remove_if(g_expected.begin(), g_expected.end(),
                                    [&](const Expected& expected) { return expected.test != test; }),
                     g_expected.end());
    g_expected << Expected{pattern, test};
}
