/*
 * Runs the chooser pane, from opening through swaps and ticks to OK or Cancel. The position of a
 * thumbnail in list_ is its place, while its movieIndex points into movies_; a swap changes the
 * first and leaves the second alone. Call initWithMovies before layoutButtonClicked, which sets
 * the ticks, remembers the order for Cancel and lays everything out. OK lets the delegate read
 * choice() and then renumbers the thumbnails, so that place and index agree again at the next
 * opening. With a delegate set, closing the pane is the delegate's job.
 */
#include "ZAVLayoutWindowController.h"

#include "ZAVThumbnailMovieView.h"
#include "app/resources/ZAVLocalization.h"
#include "app/ui/common/ZAVUiText.h"

#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QToolButton>
#include <algorithm>

ZAVLayoutWindowController::ZAVLayoutWindowController(QWidget* parent) : QWidget(parent) {
    // Not the side panel's "Layout" button that opens it.
    setAccessibleName(ZAVUiText::text("LAYOUT_CHOOSER_CPT"));
    // paintEvent fills the pane with a translucent colour, so Qt must not paint an opaque
    // background first.
    setAttribute(Qt::WA_NoSystemBackground);
    text_ = new QLabel(ZAVLocalization::localizedString(QStringLiteral("EDITDIALOG_LAYOUTCHANGEDESCRIPTION")), this);
    text_->setStyleSheet(QStringLiteral("color: white; font-size: 14px;"));
    text_->setAlignment(Qt::AlignCenter);
    ok_ = new QPushButton(ZAVLocalization::localizedString(QStringLiteral("OK_BTN")), this);
    cancel_ = new QPushButton(ZAVLocalization::localizedString(QStringLiteral("CANCEL_BTN")), this);
    ok_->setAccessibleName(ok_->text());
    cancel_->setAccessibleName(cancel_->text());
    ok_->setDefault(true);
    connect(ok_, &QPushButton::clicked, this, &ZAVLayoutWindowController::okButtonClicked);
    connect(cancel_, &QPushButton::clicked, this, &ZAVLayoutWindowController::cancelButtonClicked);
    hide();
}

void ZAVLayoutWindowController::initWithMovies(const std::vector<ZAVChooserMovie>& movies) {
    // Deletion waits for the event loop, so a thumbnail whose own event led here is not destroyed
    // while still in use. The lists are emptied at once so that nothing reaches the old ones.
    for (auto* t : list_) t->deleteLater();
    list_.clear();
    lastList_.clear();
    lastMainGpsMovieView_ = nullptr;
    movies_ = movies;
    for (size_t i = 0; i < movies.size(); ++i) {
        auto* t = new ZAVThumbnailMovieView(this, static_cast<int>(i), this);
        t->setFirstFrame(movies[i].firstFrame);
        t->setHasGPS(movies[i].hasGPS);
        list_.push_back(t);
    }
}

void ZAVLayoutWindowController::layoutButtonClicked(const QRect& frame, int mainGPSIndex, int mainSoundIndex,
                                                    int direction, bool gpsShown) {
    if (rightPanel_) rightPanel_->setEnabled(false);
    direction_ = direction;
    gpsShown_ = gpsShown;
    // The side panel may have mirrored a movie since the last OK: show the items as they are.
    if (delegate_) setMirrorTicks(delegate_->itemIsReverse());
    updateInformation(mainGPSIndex, mainSoundIndex);
    updateLayoutWithFrame(frame);
    show();
    raise();
    // Keys that a focused child leaves unhandled travel up to its parent, so the focus has to be
    // inside the pane for Escape to reach keyPressEvent.
    ok_->setFocus();
}

void ZAVLayoutWindowController::updateInformation(int mainGPSIndex, int mainSoundIndex) {
    // Remembers which thumbnail carries the GPS tick now, so that okButtonClicked can tell whether
    // it moved. An index matching no thumbnail, such as −1, leaves all of them unticked.
    lastMainGpsMovieView_ = nullptr;
    for (size_t i = 0; i < list_.size(); ++i) {
        // Thumbnail i of the list: the order is that of the items whenever the window opens.
        auto* t = list_[i];
        t->setHasGPS(movies_[static_cast<size_t>(t->movieIndex)].hasGPS);
        t->tickGPS(static_cast<int>(i) == mainGPSIndex);
        t->tickSound(static_cast<int>(i) == mainSoundIndex);
        if (t->isMainGPS()) lastMainGpsMovieView_ = t;
    }
    // This is the order Cancel returns to, so calling this method after a swap would make the
    // swapped order the one restored.
    lastList_ = list_;
}

// Runs at opening and again after each swap. It reads places from the order of list_, so it needs
// no other hint of what moved.
void ZAVLayoutWindowController::updateLayoutWithFrame(const QRect& frame) {
    setGeometry(frame);
    const double W = frame.width(), H = frame.height();
    std::vector<ZAVChooserPlaceMovie> places;
    for (auto* t : list_) places.push_back(movies_[static_cast<size_t>(t->movieIndex)].place);
    const ZAVChooserLayout l = ZAVLayoutChooserGeometry::layout(W, H, places, direction_, gpsShown_);
    for (size_t p = 0; p < list_.size() && p < l.thumbnails.size(); ++p) {
        auto* t = list_[p];
        // Must be set before setFrame, which chooses the frame and button positions by it.
        t->isSmallMovie = l.small[p];
        const ZAVRect& r = l.thumbnails[p];
        t->setFrame(r.x, r.y, r.width, r.height, H);
        t->show();
    }
    // Has to follow setFrame, which puts the buttons back to an offset of 0.
    if (!list_.empty() && l.largeButtonsOffset > 0) list_[0]->reorderButtons(l.largeButtonsOffset);
    for (auto* t : list_) t->raise();  // insets above the large place
    for (size_t p = 1; p < list_.size(); ++p)
        if (list_[p]->isSmallMovie) list_[p]->raise();
    // The layout counts y from the bottom and Qt from the top. With H = 740, a button at y 39.5
    // and 21 high gets its top edge at 679.5.
    ok_->setGeometry(
        QRectF(l.okButton.x, H - l.okButton.y - l.okButton.height, l.okButton.width, l.okButton.height).toRect());
    cancel_->setGeometry(QRectF(l.cancelButton.x, H - l.cancelButton.y - l.cancelButton.height, l.cancelButton.width,
                                l.cancelButton.height)
                             .toRect());
    // Centred across the whole pane: over a small preview the working area is narrower than the text.
    const int textHeight = 24, textMargin = 8;
    text_->setGeometry(
        QRectF(textMargin, H - l.textCentreY - textHeight / 2.0, std::max(0.0, W - 2 * textMargin), textHeight)
            .toRect());
    updateTabOrder();
}

// Follows the places, and within a thumbnail the buttons from left to right: mirror, sound, GPS. A
// swap changes the places, so the chain is rebuilt with every layout.
void ZAVLayoutWindowController::updateTabOrder() {
    QWidget* previous = nullptr;
    for (auto* t : list_)
        for (QWidget* w : {static_cast<QWidget*>(t->reverseButton()), static_cast<QWidget*>(t->soundButton()),
                           static_cast<QWidget*>(t->gpsButton())}) {
            if (previous) setTabOrder(previous, w);
            previous = w;
        }
    if (previous) setTabOrder(previous, ok_);
    setTabOrder(ok_, cancel_);
}

// The number is compared and not turned back into a pointer, so an identity that belongs to no
// thumbnail here gives null.
ZAVThumbnailMovieView* ZAVLayoutWindowController::thumbnailWithIdentity(long identity) const {
    for (auto* t : list_)
        if (t->thumbnailImageView()->dragIdentity == identity) return t;
    return nullptr;
}

// Ticks and movieIndex stay with their thumbnail and so travel to the new place. A thumbnail that
// is not in the list, or is swapped with itself, changes nothing.
void ZAVLayoutWindowController::swap(ZAVThumbnailMovieView* source, ZAVThumbnailMovieView* target) {
    auto a = std::find(list_.begin(), list_.end(), source);
    auto b = std::find(list_.begin(), list_.end(), target);
    if (a == list_.end() || b == list_.end() || a == b) return;
    std::iter_swap(a, b);
    updateLayoutWithFrame(geometry());
}

// The clicked thumbnail has already ticked itself; clearing the others keeps at most one GPS
// movie. clickSound does the same for sound.
void ZAVLayoutWindowController::clickGPS(ZAVThumbnailMovieView* thumbnail) {
    for (auto* t : list_)
        if (t != thumbnail) t->tickGPS(false);
}

void ZAVLayoutWindowController::clickSound(ZAVThumbnailMovieView* thumbnail) {
    for (auto* t : list_)
        if (t != thumbnail) t->tickSound(false);
}

// With three movies and the last dragged onto the first, order is {2, 1, 0}; a GPS tick on movie 0
// then gives gpsPlace 2.
ZAVLayoutChoice ZAVLayoutWindowController::choice() const {
    ZAVLayoutChoice c;
    for (size_t p = 0; p < list_.size(); ++p) {
        c.order.push_back(list_[p]->movieIndex);
        c.mirrored.push_back(list_[p]->isReverse());
        if (list_[p]->isMainGPS()) c.gpsPlace = static_cast<int>(p);
        if (list_[p]->isMainSound()) c.soundPlace = static_cast<int>(p);
    }
    return c;
}

// The delegate has to be called before the renumbering below, because choice() reports each movie
// by its index from when the pane opened.
void ZAVLayoutWindowController::okButtonClicked() {
    if (delegate_)
        delegate_->changeLayout(*this);
    else
        closeChooser();
    // Sent only if a thumbnail had the GPS tick at opening and has lost it since.
    if (lastMainGpsMovieView_ && !lastMainGpsMovieView_->isMainGPS() && delegate_) delegate_->changeGPSMainItem();
    // Item p now holds the movie of place p: the thumbnails describe the new order.
    std::vector<ZAVChooserMovie> reordered;
    // The movies are gathered with the old indices before any index is rewritten. An order of {2,
    // 1, 0} turns movies_ into old 2, old 1, old 0, and the indices into 0, 1, 2.
    for (auto* t : list_) reordered.push_back(movies_[static_cast<size_t>(t->movieIndex)]);
    movies_ = std::move(reordered);
    for (size_t p = 0; p < list_.size(); ++p) {
        list_[p]->movieIndex = static_cast<int>(p);
        list_[p]->nameForMovie();
    }
}

void ZAVLayoutWindowController::setMirrorTicks(const std::vector<bool>& itemIsReverse) {
    for (size_t i = 0; i < list_.size() && i < itemIsReverse.size(); ++i) list_[i]->tickReverse(itemIsReverse[i]);
}

void ZAVLayoutWindowController::cancelButtonClicked() {
    // The order goes back first because setMirrorTicks matches flags by position. GPS and sound
    // ticks and the frames are left as they are, since the next opening sets them again.
    if (!lastList_.empty()) list_ = lastList_;
    if (delegate_) setMirrorTicks(delegate_->itemIsReverse());
    if (delegate_)
        delegate_->cancelChangeLayout(*this);
    else
        closeChooser();
}

void ZAVLayoutWindowController::closeChooser() {
    hide();
    if (rightPanel_) rightPanel_->setEnabled(true);
}

void ZAVLayoutWindowController::paintEvent(QPaintEvent*) {
    QPainter p(this);
    // An alpha of 204 out of 255 is 80 % black, which leaves the player faintly visible.
    p.fillRect(rect(), QColor(0, 0, 0, 204));
}

void ZAVLayoutWindowController::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape) {
        cancelButtonClicked();
        return;
    }
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        okButtonClicked();
        return;
    }
    QWidget::keyPressEvent(event);
}
