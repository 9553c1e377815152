/*
 * Keeps three radio cells in one exclusive group, so checking a cell clears the others. The cell's
 * array index doubles as its button id and as the value reported to listeners.
 */
#include "ZAVGPSChoiceRow.h"

#include "app/resources/ZAVLocalization.h"

#include <QButtonGroup>
#include <QHBoxLayout>
#include <QRadioButton>

ZAVGPSChoiceRow::ZAVGPSChoiceRow(QWidget* parent) : QWidget(parent), group_(new QButtonGroup(this)) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(10);
    const QString movie = ZAVLocalization::localizedString(QStringLiteral("MOVIE_NUMBER_CPT"));
    const QString caption = ZAVLocalization::localizedString(QStringLiteral("GPS_MOVIE_CPT"));
    for (int i = 0; i < 3; ++i) {
        const QString text =
            i < 2 ? QString::number(i + 1) : ZAVLocalization::localizedString(QStringLiteral("NO_GPS_BTN"));
        cells_[i] = new QRadioButton(text, this);
        // The visible label is only a number, so the accessible name and tooltip add the caption
        // and the movie's name.
        cells_[i]->setAccessibleName(i < 2 ? QStringLiteral("%1: %2").arg(caption, movie.arg(i + 1))
                                           : QStringLiteral("%1: %2").arg(caption, text));
        cells_[i]->setToolTip(cells_[i]->accessibleName());
        group_->addButton(cells_[i], i);
        row->addWidget(cells_[i]);
    }
    row->addStretch(1);
    cells_[kNoGPS]->setChecked(true);
    // idClicked follows user clicks, not setChecked(), so selecting from code cannot loop back
    // into the listeners.
    connect(group_, &QButtonGroup::idClicked, this, [this](int id) { emit choiceClicked(id); });
}

// Does not look at whether the cell is enabled; callers check isCellEnabled first if that matters.
void ZAVGPSChoiceRow::selectGPSWithIndex(int index) {
    cells_[index == 0 || index == 1 ? index : kNoGPS]->setChecked(true);
}

int ZAVGPSChoiceRow::getSelectedGPSIndex() const {
    if (cells_[0]->isChecked()) return 0;
    if (cells_[1]->isChecked()) return 1;
    return kNoGPS;
}

// Other indices are ignored, so the none cell cannot be disabled here and isCellEnabled(2) returns
// false.
void ZAVGPSChoiceRow::setCellEnabled(int movie, bool enabled) {
    if (movie == 0 || movie == 1) cells_[movie]->setEnabled(enabled);
}

bool ZAVGPSChoiceRow::isCellEnabled(int movie) const {
    return (movie == 0 || movie == 1) && cells_[movie]->isEnabled();
}
