#pragma once
#include <QPixmap>

// The program's two 32 by 32 icons, drawn here rather than shipped as artwork: 133 for the
// dialogs, 134 the one the main window keeps.
// Both icons are this many pixels square.
constexpr int kIconPixels = 32;

QPixmap Icon133();
QPixmap Icon134();
