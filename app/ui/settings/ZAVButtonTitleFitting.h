// Fitting a push button to its title (the export window's buttons): the title's width plus 20 points, at
// least minWidth, with the right edge kept where it was.
#pragma once

#include <QString>

class QPushButton;

namespace ZAVButtonTitleFitting {

void setAutoresizeWithTitle(QPushButton* button, const QString& title, int minWidth);

}  // namespace ZAVButtonTitleFitting
