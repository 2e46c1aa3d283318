#include "GateTexts.h"
#include "LaunchGate.h"
#include "MachineFacts.h"

#include <QApplication>
#include <QProcessEnvironment>
#include <QTextStream>

#include <cstdio>

int main(int argc, char** argv)
{
    QApplication application(argc, argv);
    QTextStream out(stdout);
    // The record line carries the login's bytes as the support code scrambles them.
    out.setCodec("UTF-8");
    LaunchGate gate(LaunchGate::ownDirectory(), MachineFacts::current(),
                    GateTexts::userLanguage(QProcessEnvironment::systemEnvironment()), out);
    return gate.run();
}
