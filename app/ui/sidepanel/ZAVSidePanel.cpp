/*
 * Builds the panel's controls once, then fills them from a list of movies and reacts to clicks.
 * The pictures, the sound row and the movie cells of the GPS row share one index, 0 or 1, which
 * also indexes the panel's own copy of the movie list. Until setUp has filled that copy, the
 * mirror and swap handlers return early. The picture and swap handlers change the controls first
 * and call the delegate last; the mirror handler asks the delegate first, because it displays the
 * flag that comes back.
 */
#include "ZAVSidePanel.h"

#include "ZAVSelectMirrorView.h"
#include "app/resources/ZAVLocalization.h"
#include "app/ui/common/ZAVUiStyle.h"
#include "app/ui/themes/ZAVGPSChoiceRow.h"
#include "app/ui/themes/ZAVSelectThemeImageView.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QGridLayout>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

namespace {

QString text(const char* key) { return ZAVLocalization::localizedString(QString::fromLatin1(key)); }

}  // namespace

ZAVSidePanel::ZAVSidePanel(QWidget* parent) : QWidget(parent), soundGroup_(new QButtonGroup(this)) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(8, 8, 8, 8);
    column->setSpacing(6);

    auto* commands = new QHBoxLayout;
    layout_ = new QPushButton(text("EDITDIALOG_BUTTON_LAYOUT"), this);
    adjust_ = new QPushButton(text("EDITDIALOG_BUTTON_PLAYBACKPOINT"), this);
    for (auto* b : {layout_, adjust_}) {
        b->setAccessibleName(b->text());
        commands->addWidget(b);
    }
    column->addLayout(commands);

    auto* mirrors = new QGridLayout;
    mirrors->setHorizontalSpacing(8);
    for (int k = 0; k < 2; ++k) {
        mirror_[k] = new ZAVSelectMirrorView(k, this);
        mirror_[k]->setFixedSize(90, 51 + 35);
        // Grid columns 0 and 2 leave column 1 free for the swap button between the pictures.
        mirrors->addWidget(mirror_[k], 0, k == 0 ? 0 : 2);
        connect(mirror_[k], &ZAVSelectMirrorView::pictureClicked, this,
                [this](ZAVSelectMirrorView* v) { clickMainMovieMirrorView(v, true); });
        connect(mirror_[k], &ZAVSelectMirrorView::reverseClicked, this, &ZAVSidePanel::clickReverseButtonMirrorView);
    }
    swap_ = new QPushButton(QStringLiteral("⇄"), this);
    swap_->setToolTip(text("SWAP_BTN_TOOLTIP"));
    swap_->setAccessibleName(text("SWAP_BTN"));
    swap_->setFixedWidth(26);
    mirrors->addWidget(swap_, 0, 1, Qt::AlignCenter);
    column->addLayout(mirrors);

    soundCaption_ = ZAVUiStyle::panelCaption(text("SOUND_MOVIE_CPT"), this);
    column->addWidget(soundCaption_);
    auto* soundRow = new QHBoxLayout;
    for (int k = 0; k < 2; ++k) {
        sound_[k] = new QRadioButton(QString::number(k + 1), this);
        sound_[k]->setAccessibleName(
            QStringLiteral("%1: %2").arg(text("SOUND_MOVIE_CPT"), text("MOVIE_NUMBER_CPT").arg(k + 1)));
        // The button id is the zero-based column, while the label shows k + 1.
        soundGroup_->addButton(sound_[k], k);
        soundRow->addWidget(sound_[k]);
    }
    soundRow->addStretch(1);
    sound_[0]->setChecked(true);
    // The row shows the selection; the sound that is heard is chosen in the layout chooser.
    for (auto* cell : sound_) cell->setAttribute(Qt::WA_TransparentForMouseEvents), cell->setFocusPolicy(Qt::NoFocus);
    column->addLayout(soundRow);

    gpsCaption_ = ZAVUiStyle::panelCaption(text("GPS_MOVIE_CPT"), this);
    column->addWidget(gpsCaption_);
    gps_ = new ZAVGPSChoiceRow(this);
    column->addWidget(gps_);
    column->addStretch(1);

    connect(swap_, &QPushButton::clicked, this, &ZAVSidePanel::swapButtonClicked);
    connect(layout_, &QPushButton::clicked, this, &ZAVSidePanel::layoutRequested);
    connect(adjust_, &QPushButton::clicked, this, &ZAVSidePanel::adjustPlaybackRequested);
    // choiceClicked comes only from a click on a cell, so code that selects a cell itself has to
    // tell the delegate separately.
    connect(gps_, &ZAVGPSChoiceRow::choiceClicked, this, [this](int index) {
        if (delegate_) delegate_->gpsChoiceChanged(index);
    });
    // Each call places its second widget after its first, so the calls must run in chain order:
    // commands, left picture and its box, swap button, right picture and its box.
    setTabOrder(layout_, adjust_);
    setTabOrder(adjust_, mirror_[0]->imageView());
    setTabOrder(mirror_[0]->imageView(), mirror_[0]->reverseButton());
    setTabOrder(mirror_[0]->reverseButton(), swap_);
    setTabOrder(swap_, mirror_[1]->imageView());
    setTabOrder(mirror_[1]->imageView(), mirror_[1]->reverseButton());
}

// Replaces the stored movies and resets every selection. With fewer than two movies the controls
// are hidden, but a single movie's picture and mirror box are still filled in.
void ZAVSidePanel::setUp(const std::vector<ZAVSidePanelMovie>& movies, bool hasGPSForAll, int soundMovie) {
    movies_ = movies;
    const size_t n = movies.size();
    const bool several = n >= 2;
    for (QWidget* w : std::initializer_list<QWidget*>{soundCaption_, sound_[0], sound_[1], swap_, mirror_[0],
                                                      mirror_[1], adjust_, layout_})
        w->setVisible(several);
    // Requiring two movies here also guarantees that indices 0 and 1 exist in the loop below.
    const bool gpsRow = several && hasGPSForAll;
    gpsCaption_->setVisible(gpsRow);
    gps_->setVisible(gpsRow);
    if (gpsRow) {
        int first = ZAVGPSChoiceRow::kNoGPS;
        // Counting down lets the lowest movie with GPS win: if both have it, first becomes 1 and
        // then 0; if only the second has it, first stays 1; if neither has, it stays kNoGPS.
        for (int k = 1; k >= 0; --k) {
            gps_->setCellEnabled(k, movies[size_t(k)].hasGPS);
            if (movies[size_t(k)].hasGPS) first = k;
        }
        gps_->selectGPSWithIndex(first);
    }
    for (int k = 0; k < 2 && size_t(k) < n; ++k) {
        mirror_[k]->reverseButton()->setChecked(movies[size_t(k)].isReverse);
        showPicture(k);
    }
    // The left picture is marked even when soundMovie is 1, so picture and sound selection can
    // differ after set-up.
    mirror_[0]->imageView()->setIsSelecting(true);
    mirror_[1]->imageView()->setIsSelecting(false);
    sound_[soundMovie == 1 ? 1 : 0]->setChecked(true);
}

// Mirrors a copy at display time and leaves firstFrame unmirrored, so switching the flag back
// shows the original frame again.
void ZAVSidePanel::showPicture(int k) {
    if (size_t(k) >= movies_.size()) return;
    const auto& m = movies_[size_t(k)];
    mirror_[k]->imageView()->setImage(m.isReverse ? m.firstFrame.mirrored(true, false) : m.firstFrame);
}

int ZAVSidePanel::selectedSoundColumn() const { return sound_[1]->isChecked() ? 1 : 0; }

int ZAVSidePanel::selectedMirrorView() const { return mirror_[1]->imageView()->isSelecting() ? 1 : 0; }

void ZAVSidePanel::clickReverseButtonMirrorView(ZAVSelectMirrorView* view) {
    if (movies_.empty()) return;
    const int k = view == mirror_[0] ? 0 : 1;
    if (size_t(k) >= movies_.size()) return;
    auto& m = movies_[size_t(k)];
    // The delegate's returned flag is authoritative; without a delegate the stored one is negated.
    // The box is then set from the result, whatever state the click left it in.
    m.isReverse = delegate_ ? delegate_->toggleMirror(k) : !m.isReverse;
    view->reverseButton()->setChecked(m.isReverse);
    showPicture(k);
}

// Marks one picture and unmarks the other. With changeMain true, sound and GPS follow to the same
// column; with false, only the marks move and the delegate is not called.
void ZAVSidePanel::clickMainMovieMirrorView(ZAVSelectMirrorView* view, bool changeMain) {
    const int k = view == mirror_[0] ? 0 : 1;
    mirror_[k]->imageView()->setIsSelecting(true);
    mirror_[1 - k]->imageView()->setIsSelecting(false);
    if (!changeMain) return;
    sound_[k]->setChecked(true);
    // A movie whose GPS cell is disabled cannot supply GPS, so the choice falls back to none. The
    // delegate is told on the next line because selecting from code emits no signal.
    gps_->selectGPSWithIndex(gps_->isCellEnabled(k) ? k : ZAVGPSChoiceRow::kNoGPS);
    if (delegate_) delegate_->gpsChoiceChanged(gps_->getSelectedGPSIndex());
}

void ZAVSidePanel::swapButtonClicked() {
    if (movies_.size() < 2) return;
    // The list must be exchanged before showPicture, which reads it by index. The mirror flags
    // travel with the entries, so only the boxes are left to exchange below.
    std::swap(movies_[0], movies_[1]);
    showPicture(0);
    showPicture(1);
    // The selection follows the movie: sound from column 0 is shown in column 1 after the swap.
    sound_[selectedSoundColumn() == 1 ? 0 : 1]->setChecked(true);
    const bool r0 = mirror_[0]->reverseButton()->isChecked();
    mirror_[0]->reverseButton()->setChecked(mirror_[1]->reverseButton()->isChecked());
    mirror_[1]->reverseButton()->setChecked(r0);
    const bool e0 = gps_->isCellEnabled(0);
    gps_->setCellEnabled(0, gps_->isCellEnabled(1));
    gps_->setCellEnabled(1, e0);
    // Read the choice before anything reselects a cell. A choice of 0 becomes 1 and 1 becomes 0,
    // so it still names the same movie; none stays none.
    const int was = gps_->getSelectedGPSIndex();
    int choice = was == 0 ? 1 : was == 1 ? 0 : ZAVGPSChoiceRow::kNoGPS;
    if (choice != ZAVGPSChoiceRow::kNoGPS && !gps_->isCellEnabled(choice)) choice = ZAVGPSChoiceRow::kNoGPS;
    // Passing false matters: true would set sound and GPS from the picture's column and report a
    // GPS change before the delegate has swapped the movies.
    clickMainMovieMirrorView(mirror_[selectedMirrorView() == 0 ? 1 : 0], false);
    gps_->selectGPSWithIndex(choice);
    if (delegate_) delegate_->swapMovies();
}
