/*
 * Pairs a movie's picture with a check box and reports clicks on either, passing itself so the
 * receiver can tell which view was used.
 */
#include "ZAVSelectMirrorView.h"

#include "app/resources/ZAVLocalization.h"
#include "app/ui/themes/ZAVSelectThemeImageView.h"

#include <QCheckBox>

ZAVSelectMirrorView::ZAVSelectMirrorView(int movie, QWidget* parent) : QWidget(parent) {
    image_ = new ZAVSelectThemeImageView(this);
    image_->setBenzelSize(0);
    image_->setFocusPolicy(Qt::StrongFocus);
    // The index counts from 0 but is shown from 1.
    image_->setAccessibleName(ZAVLocalization::localizedString(QStringLiteral("MOVIE_NUMBER_CPT")).arg(movie + 1));
    reverse_ = new QCheckBox(ZAVLocalization::localizedString(QStringLiteral("REVERSE_BTN")), this);
    reverse_->setAccessibleName(QStringLiteral("%1 %2").arg(reverse_->text()).arg(movie + 1));
    QFont f = reverse_->font();
    f.setPointSizeF(9);
    reverse_->setFont(f);
    connect(image_, &ZAVSelectThemeImageView::clicked, this, [this] { emit pictureClicked(this); });
    // clicked, unlike toggled, stays silent when code calls setChecked().
    connect(reverse_, &QCheckBox::clicked, this, [this] { emit reverseClicked(this); });
    setMinimumSize(80, 80);
}

void ZAVSelectMirrorView::resizeEvent(QResizeEvent*) {
    // Picture above, the check box in the bottom 30 points.
    image_->setGeometry(0, 0, width(), std::max(0, height() - 35));
    // At height 200 the picture ends at 165 and the box starts at 170.
    reverse_->setGeometry(0, height() - 30, width(), 30);
}
