#pragma once

#include <vornik/VornikExport.h>

#include <vornik/AbstractApplicationBase.h>

#include <QCoreApplication>

namespace bvo {

// The application object of the library's console programs.
class VORNIK_EXPORT CoreApplication : public QCoreApplication, public AbstractApplicationBase
{
    Q_OBJECT

public:
    CoreApplication(int& argc, char** argv);
    ~CoreApplication() override;
};

} // namespace bvo
