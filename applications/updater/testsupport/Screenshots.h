#pragma once

#include <QString>

class QGraphicsScene;
class QWidget;

// Saves what the widget shows as
// "<build>/test-artefacts/<test program>/<name>.png" and returns that path
// (empty when it could not be written). GUI tests keep one per window state
// they assert on.
QString saveScreenshot(QWidget* widget, const QString& name);
// The same for the items of a scene, drawn over a mid-gray ground so that
// white and black items both show.
QString saveScreenshot(QGraphicsScene* scene, const QString& name);
