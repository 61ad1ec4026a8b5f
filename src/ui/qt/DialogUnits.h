#pragma once
#include <QFont>
#include <QRect>

// Converts the dialog units of the window templates to pixels through the dialog font, so
// that the proportions of the layout hold whatever font and screen the system has: one
// unit is a quarter of the font's average character width across and an eighth of its
// height down.
class DialogUnits {
  public:
    explicit DialogUnits(const QFont& font);

    int x(int units) const;
    int y(int units) const;
    QRect rect(int x, int y, int width, int height) const;
    QSize size(int width, int height) const;

  private:
    double unitWidth_;
    double unitHeight_;
};
