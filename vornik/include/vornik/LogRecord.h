#pragma once

#include <vornik/VornikExport.h>

#include <QDateTime>
#include <QString>

namespace bvo {

// One log line as the logger hands it to its outputs.
struct VORNIK_EXPORT LogRecord
{
    QString message;
    QString file;
    QString function;
    int line = 0;
    int level = 0;
    QDateTime time;
};

} // namespace bvo
