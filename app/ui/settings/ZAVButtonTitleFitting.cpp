/*
 * Sets a button's title and refits its width while its right edge stays put.
 */
#include "ZAVButtonTitleFitting.h"

#include <QPushButton>

#include <algorithm>

namespace ZAVButtonTitleFitting {

void setAutoresizeWithTitle(QPushButton* button, const QString& title, int minWidth) {
    // Must be read first: setFixedWidth() resizes from the left edge, moving the right one.
    const int right = button->geometry().right();
    button->setText(title);
    const int width = std::max(button->sizeHint().width() + 20, minWidth);
    button->setFixedWidth(width);
    QRect g = button->geometry();
    g.setWidth(width);
    g.moveRight(right);
    button->setGeometry(g);
}

}  // namespace ZAVButtonTitleFitting
