#include "GateTexts.h"
#include "LaunchGate.h"
#include "MachineFacts.h"

#include <QApplication>
#include <QCoreApplication>
#include <QProcessEnvironment>
#include <QTextStream>

#include <cstdio>
#include <memory>

int main(int argc, char** argv)
{
    if (LaunchGate::helpAsked(argc, argv)) {
        QTextStream(stdout) << LaunchGate::usage();
        return 0;
    }
    // Without a display a QApplication cannot start at all: the gate then
    // speaks on its console only.
    const QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    std::unique_ptr<QCoreApplication> application;
    if (LaunchGate::hasDisplay(environment))
        application = std::make_unique<QApplication>(argc, argv);
    else
        application = std::make_unique<QCoreApplication>(argc, argv);
    QTextStream out(stdout);
    // The record line carries the login's bytes as the support code scrambles them.
    out.setCodec("UTF-8");
    LaunchGate gate(LaunchGate::ownDirectory(), MachineFacts::current(),
                    GateTexts::userLanguage(environment), out);
    return gate.run();
}
