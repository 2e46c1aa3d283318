/*
 * Drives ServerProcess with small shell scripts in place of real servers. shellServer() builds a
 * setup whose scripts receive the port and the directory as arguments and use exit status 98 to
 * say that the port is taken. Several tests wrap the setup's prepare callback to count attempts,
 * record ports or make it fail, then compare that with the state after start(). The scripts that
 * are to succeed end in kListen, which really binds the port.
 */
#include "ServerProcess.h"

#include <QFile>
#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>
#include <QtTest>

namespace {

const QString kShell = QStringLiteral("/bin/sh");

// A server that runs `script` with /bin/sh; the port is $1 and the
// directory $2.
ServerProcess::Setup shellServer(const QString& script)
{
    ServerProcess::Setup setup;
    setup.name = QStringLiteral("test server");
    setup.program = kShell;
    setup.listenTimeoutMs = 5000;
    // With "sh -c", the first argument after the script becomes $0, so "server" is a filler that
    // makes the port $1 and the directory $2.
    setup.prepare = [script](quint16 port, const QString& dir, QStringList* arguments, QString*) {
        *arguments = QStringList{QStringLiteral("-c"), script, QStringLiteral("server"), QString::number(port), dir};
        return true;
    };
    // This exit status is a convention between the scripts here and this callback; any other
    // status is an ordinary failure.
    setup.addressInUse = [](const QProcess& process, const QString&) { return process.exitCode() == 98; };
    return setup;
}

// Listens on the port it is given, as the real servers do.
const QString kListen = QStringLiteral("exec /usr/bin/python3 -c 'import socket, sys, time\n"
                                       "s = socket.socket()\n"
                                       "s.bind((\"127.0.0.1\", int(sys.argv[1])))\n"
                                       "s.listen()\n"
                                       "time.sleep(60)' \"$1\"");

} // namespace

class tst_ServerProcess : public QObject
{
    Q_OBJECT

private slots:
    void startsListensAndStops()
    {
        // The script uses exec, so Python takes the place of the shell and stopping the started
        // process stops the listener itself.
        ServerProcess server(shellServer(kListen));
        QVERIFY2(server.start(), qPrintable(server.errorString()));
        QVERIFY(server.isRunning());
        QTcpSocket socket;
        socket.connectToHost(QHostAddress::LocalHost, server.port());
        QVERIFY(socket.waitForConnected(5000));
        server.stop();
        QVERIFY(!server.isRunning());
    }

    // A port taken between picking it and binding it is no failure: the
    // next free port is tried.
    void portTakenMeanwhileIsTriedAgain()
    {
        // The first attempt finds no "tried" file, creates it and exits with 98; the second finds
        // it and listens. This needs both attempts to get the same directory.
        ServerProcess::Setup setup = shellServer(QStringLiteral("if [ -e \"$2/tried\" ]; then %1; fi; touch \"$2/tried\"; exit 98")
                                                     .arg(kListen));
        int attempts = 0;
        // A copy is needed: calling setup.prepare from its own replacement would recurse without
        // end.
        const auto prepare = setup.prepare;
        setup.prepare = [&attempts, prepare](quint16 port, const QString& dir, QStringList* arguments, QString* error) {
            ++attempts;
            return prepare(port, dir, arguments, error);
        };
        ServerProcess server(setup);
        QVERIFY2(server.start(), qPrintable(server.errorString()));
        QCOMPARE(attempts, 2);
        QVERIFY(server.isRunning());
    }

    // nginx retries a taken port for seconds before it gives up; meanwhile
    // the port answers for whoever holds it. That is not our server: its
    // exit is awaited and another port tried.
    void portHeldByAnotherServerIsNotOurs()
    {
        // The second's sleep keeps the process alive while the port already accepts connections,
        // so a start() that looked only at the port would take the other server for its own.
        ServerProcess::Setup setup =
            shellServer(QStringLiteral("if [ -e \"$2/tried\" ]; then %1; fi; touch \"$2/tried\"; sleep 1; exit 98").arg(kListen));
        QTcpServer other;
        QList<quint16> ports;
        const auto prepare = setup.prepare;
        setup.prepare = [&](quint16 port, const QString& dir, QStringList* arguments, QString* error) {
            // Only the first call occupies the port it was given; on the second, ports is no
            // longer empty and the new port stays free for the script.
            if (ports.isEmpty() && !other.listen(QHostAddress::LocalHost, port)) {
                *error = QStringLiteral("cannot hold the port");
                return false;
            }
            ports << port;
            return prepare(port, dir, arguments, error);
        };
        ServerProcess server(setup);
        QVERIFY2(server.start(), qPrintable(server.errorString()));
        // Two calls of prepare mean one rejected port and one that worked, and the server must
        // report the latter.
        QCOMPARE(ports.size(), 2);
        QCOMPARE(server.port(), ports.last());
        QVERIFY(server.port() != other.serverPort());
    }

    void failures_data()
    {
        QTest::addColumn<QString>("program");
        QTest::addColumn<QString>("script");
        QTest::addColumn<QString>("prepareError"); // prepare refuses with it when not empty
        QTest::addColumn<QString>("log");          // what the server's log file holds
        QTest::addColumn<int>("attempts");
        QTest::addColumn<QString>("error"); // how errorString() begins

        QTest::newRow("program missing") << "/nonexistent/server" << "" << "" << "" << 1
                                         << "cannot start /nonexistent/server: ";
        // A refusal is final: one attempt, with the callback's message passed on as it is.
        QTest::newRow("prepare refuses") << kShell << "" << "cannot write nginx.conf" << "" << 1
                                         << "cannot write nginx.conf";
        // Status 3 does not mean a taken port, so there is no second attempt, and the printed text
        // becomes part of the error.
        QTest::newRow("exits before listening") << kShell << "echo broken; exit 3" << "" << "" << 1
                                                << "test server exited: broken\n";
        QTest::newRow("exit quotes the log first") << kShell << "echo printed; exit 3" << "" << "logged\n" << 1
                                                   << "test server exited: logged\nprinted\n";
        // Every attempt ends with 98, so this row fixes the limit at 5 attempts.
        QTest::newRow("every port taken") << kShell << "echo taken; exit 98" << "" << "" << 5
                                          << "test server exited: taken\n";
        // The script sleeps for 30 seconds, far beyond the 1000 ms the test allows for listening,
        // and exec leaves no separate sleep process behind when the shell's process is killed.
        QTest::newRow("never listens") << kShell << "exec sleep 30" << "" << "logged" << 1
                                       << "test server does not accept connections: logged";
    }

    void failures()
    {
        QFETCH(QString, program);
        QFETCH(QString, script);
        QFETCH(QString, prepareError);
        QFETCH(QString, log);
        QFETCH(int, attempts);
        QFETCH(QString, error);

        ServerProcess::Setup setup = shellServer(script);
        setup.program = program;
        setup.listenTimeoutMs = 1000;
        setup.logFile = QStringLiteral("server.log");
        int tried = 0;
        const auto prepare = setup.prepare;
        // Capturing by reference is fine because the server is declared after these locals and so
        // is destroyed before them.
        setup.prepare = [&](quint16 port, const QString& dir, QStringList* arguments, QString* why) {
            // Counted before the refusal, so that the "prepare refuses" row also sees 1.
            ++tried;
            if (!prepareError.isEmpty()) {
                *why = prepareError;
                return false;
            }
            QFile file(dir + QStringLiteral("/server.log"));
            // An empty log column leaves the file out altogether, so those rows also cover a
            // configured log file that does not exist.
            if (!log.isEmpty() && (!file.open(QIODevice::WriteOnly) || file.write(log.toUtf8()) != log.size()))
                return false;
            return prepare(port, dir, arguments, why);
        };
        ServerProcess server(setup);
        QVERIFY(!server.start());
        QVERIFY2(server.errorString().startsWith(error), qPrintable(server.errorString()));
        QCOMPARE(tried, attempts);
        // A failed start must leave no port behind, even where a port had been handed to prepare.
        QCOMPARE(server.port(), quint16(0));
        QVERIFY(!server.isRunning());
    }

    void waitUntilGivesUpAtTheTimeout()
    {
        int polls = 0;
        // The condition holds on the third poll, and the count of 3 shows that polling ends right
        // there. The second call never sees its condition hold and has to return false after 50
        // ms.
        QVERIFY(ServerProcess::waitUntil([&polls] { return ++polls == 3; }, 5000));
        QCOMPARE(polls, 3);
        QVERIFY(!ServerProcess::waitUntil([] { return false; }, 50));
    }
};

QTEST_GUILESS_MAIN(tst_ServerProcess)
#include "tst_ServerProcess.moc"
