/*
 * Shows one movie of the chooser as a draggable picture with GPS, sound and mirror buttons. Each
 * tick is held in a flag and shown by a checkable button, and the tick methods set both together.
 * The thumbnail enforces nothing about its siblings: it reports GPS and sound clicks and drops to
 * the controller, which unticks the others or swaps places. setFrame must come after isSmallMovie
 * and setHasGPS, because both decide the size and the button positions.
 */
#include "ZAVThumbnailMovieView.h"

#include "ZAVLayoutWindowController.h"
#include "app/resources/ZAVLocalization.h"
#include "app/ui/common/ZAVUiText.h"

#include <QIcon>
#include <QPainter>
#include <QPainterPath>
#include <QToolButton>

namespace {

// The chooser's button pictures ("btn_gps_…", "btn_sound_…", "btn_mirror_…"): a glyph on a round
// badge, lit orange when ticked.
QPixmap badge(int kind, bool selected) {
    const int size = 52;  // drawn at twice the 26-point button for sharp edges
    QPixmap pm(size, size);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(255, 255, 255, selected ? 255 : 170), 3));
    p.setBrush(selected ? QColor(255, 115, 0) : QColor(0, 0, 0, 150));
    p.drawEllipse(QRectF(3, 3, size - 6, size - 6));
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::white);
    if (kind == 0) {  // GPS pin
        QPainterPath pin;
        pin.addEllipse(QPointF(26, 21), 9, 9);
        pin.moveTo(18, 25);
        pin.lineTo(26, 40);
        pin.lineTo(34, 25);
        p.drawPath(pin);
        p.setBrush(selected ? QColor(255, 115, 0) : QColor(40, 40, 40));
        p.drawEllipse(QPointF(26, 21), 3.5, 3.5);
    } else if (kind == 1) {  // speaker
        QPainterPath sp;
        sp.moveTo(14, 21);
        sp.lineTo(21, 21);
        sp.lineTo(30, 13);
        sp.lineTo(30, 39);
        sp.lineTo(21, 31);
        sp.lineTo(14, 31);
        sp.closeSubpath();
        p.drawPath(sp);
        p.setPen(QPen(Qt::white, 3, Qt::SolidLine, Qt::RoundCap));
        p.setBrush(Qt::NoBrush);
        // Qt counts arc angles in sixteenths of a degree: this starts at −60° and sweeps 120°, a
        // sound wave bulging to the right.
        p.drawArc(QRectF(27, 17, 14, 18), -60 * 16, 120 * 16);
    } else {  // mirror: two facing triangles
        QPolygonF left({QPointF(12, 16), QPointF(23, 26), QPointF(12, 36)});
        QPolygonF right({QPointF(40, 16), QPointF(29, 26), QPointF(40, 36)});
        p.drawPolygon(left);
        p.setBrush(Qt::NoBrush);
        p.setPen(QPen(Qt::white, 2.5));
        p.drawPolygon(right);
    }
    p.end();
    // Set after painting, so the coordinates above are plain pixels of the 52 × 52 image; from
    // here on it counts as 26 × 26.
    pm.setDevicePixelRatio(2.0);
    return pm;
}

QToolButton* tickButton(int kind, QWidget* parent) {
    auto* b = new QToolButton(parent);
    QIcon icon;
    // With an Off and an On picture in one icon, the button changes its badge by itself when its
    // checked state changes.
    icon.addPixmap(badge(kind, false), QIcon::Normal, QIcon::Off);
    icon.addPixmap(badge(kind, true), QIcon::Normal, QIcon::On);
    b->setIcon(icon);
    b->setIconSize(QSize(26, 26));
    b->setCheckable(true);
    b->setAutoRaise(true);
    b->setStyleSheet(
        QStringLiteral("QToolButton { border: none; background: transparent; color: white; padding: 0; }"));
    b->setCursor(Qt::PointingHandCursor);
    return b;
}

}  // namespace

ZAVThumbnailMovieView::ZAVThumbnailMovieView(ZAVLayoutWindowController* delegate, int index, QWidget* parent)
    : QWidget(parent), movieIndex(index), delegate_(delegate) {
    picture_ = new DragDropImageView(this);
    picture_->delegate = this;
    // The object's address serves as an identity that no two living thumbnails share.
    picture_->dragIdentity = reinterpret_cast<long>(this);
    gps_ = tickButton(0, this);
    sound_ = tickButton(1, this);
    reverse_ = tickButton(2, this);
    reverse_->setText(ZAVLocalization::localizedString(QStringLiteral("REVERSE_BTN")));
    nameForMovie();
    reverse_->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    // White text stays readable over any picture on a dark pill.
    reverse_->setStyleSheet(
        QStringLiteral("QToolButton { border: none; border-radius: 13px; background: rgba(0, 0, 0, 140);"
                       " color: white; font-size: 11px; padding: 0 5px 0 0; }"));
    connect(gps_, &QToolButton::clicked, this, [this] {
        // A checkable button has already toggled when clicked arrives, so a second click has
        // unchecked it and the tick must be put back. setChecked does not emit clicked, so this
        // cannot call itself again.
        if (isMainGPS_) {
            tickGPS(true);  // a second click keeps the tick
            return;
        }
        tickGPS(true);
        delegate_->clickGPS(this);
    });
    // Works like the GPS button: one sound movie stays ticked, and clicking it again does not
    // clear it.
    connect(sound_, &QToolButton::clicked, this, [this] {
        if (isMainSound_) {
            tickSound(true);
            return;
        }
        tickSound(true);
        delegate_->clickSound(this);
    });
    // Mirroring is independent for each movie, so this one toggles freely and the controller is
    // not told; choice() reads the flag later.
    connect(reverse_, &QToolButton::clicked, this, [this] { tickReverse(!isReverse_); });
}

// The number shown starts at 1 and follows movieIndex, so this has to be called again whenever the
// index changes, as okButtonClicked does.
void ZAVThumbnailMovieView::nameForMovie() {
    const int number = movieIndex + 1;
    picture_->setAccessibleName(ZAVUiText::text("LAYOUT_MOVIE_PICTURE_CPT").arg(number));
    ZAVUiText::nameControlText(gps_, ZAVUiText::text("LAYOUT_MOVIE_GPS_BTN").arg(number));
    ZAVUiText::nameControlText(sound_, ZAVUiText::text("LAYOUT_MOVIE_SOUND_BTN").arg(number));
    ZAVUiText::nameControlText(reverse_, ZAVUiText::text("LAYOUT_MOVIE_REVERSE_BTN").arg(number));
}

// Only shows or hides the button; the others move into or out of its space at the next setFrame or
// reorderButtons.
void ZAVThumbnailMovieView::setHasGPS(bool hasGPS) {
    hasGPS_ = hasGPS;
    gps_->setVisible(hasGPS);
}

void ZAVThumbnailMovieView::setFirstFrame(const QImage& image) {
    // The unmirrored frame is kept, and tickReverse derives the shown picture from it each time,
    // so repeated toggling never mirrors an already mirrored image.
    firstFrame_ = image;
    picture_->setImage(isReverse_ ? image.mirrored(true, false) : image);
}

void ZAVThumbnailMovieView::tickGPS(bool on) {
    isMainGPS_ = on;
    gps_->setChecked(on);
}

void ZAVThumbnailMovieView::tickSound(bool on) {
    isMainSound_ = on;
    sound_->setChecked(on);
}

void ZAVThumbnailMovieView::tickReverse(bool on) {
    isReverse_ = on;
    reverse_->setChecked(on);
    picture_->setImage(on ? firstFrame_.mirrored(true, false) : firstFrame_);
}

// The arguments describe the picture in the parent's bottom-left coordinates; the widget itself
// may be larger.
void ZAVThumbnailMovieView::setFrame(double x, double y, double w, double h, double parentHeight) {
    Frames f{};
    if (isSmallMovie) {
        // The minimum width makes room for the buttons: the mirror button starts 144 or 118 from
        // the right edge, which leaves 11 on its left in either case. The widget grows to the
        // left, so a 120-wide picture at x 802 with GPS gives e = 35 and a widget from 767, 155
        // wide, with the right edge unmoved.
        const double minimum = hasGPS_ ? 155 : 129;
        const double e = std::max(0.0, minimum - w);
        f.x = x - e;
        // Adds a strip of 34 below the picture, so the buttons of a small thumbnail do not cover
        // it.
        f.y = y - 34;
        f.w = w + e;
        f.h = h + 34;
        f.px = e;
        f.py = 34;
    } else {
        f.x = x;
        f.y = y;
        f.w = w;
        f.h = h;
    }
    f.pw = w;
    f.ph = h;
    frames_ = f;
    // Two flips from bottom-left to top-left: the widget within the parent's height, then the
    // picture within the widget's own. For a small thumbnail the picture ends up at local y 0 with
    // the strip beneath.
    setGeometry(QRectF(f.x, parentHeight - f.y - f.h, f.w, f.h).toRect());
    picture_->setGeometry(QRectF(f.px, f.h - f.py - f.ph, f.pw, f.ph).toRect());
    placeButtons(0);
}

// Shifts the buttons of a large thumbnail left by d; a small one ignores it.
void ZAVThumbnailMovieView::reorderButtons(double d) { placeButtons(d); }

void ZAVThumbnailMovieView::placeButtons(double d) {
    Frames& f = frames_;
    const double X = f.w;
    if (isSmallMovie) {
        f.gpsX = X - 26;
        f.gpsY = 0;
        // Without GPS data the sound button moves into or near the hidden GPS button's slot, and
        // the mirror button follows.
        f.soundX = hasGPS_ ? X - 56 : X - 26;
        f.soundY = 0;
        f.mirrorX = hasGPS_ ? X - 144 : X - 118;
        f.mirrorY = 0;
    } else {
        // With GPS, X = 480 and d = 0, the mirror button covers 328 to 412, sound 416 to 442 and
        // GPS 446 to 472, leaving 8 at the right edge.
        f.gpsX = X - 34 - d;
        f.gpsY = 8;
        f.soundX = (hasGPS_ ? X - 64 : X - 38) - d;
        f.soundY = 8;
        f.mirrorX = (hasGPS_ ? X - 152 : X - 126) - d;
        f.mirrorY = 8;
    }
    auto place = [&](QWidget* b, double bx, double by, double bw) {
        // The y values count from the widget's bottom, and 26 is the button height. Raising keeps
        // the buttons above the picture, where they can be seen and clicked.
        b->setGeometry(QRectF(bx, f.h - by - 26, bw, 26).toRect());
        b->raise();
    };
    place(gps_, f.gpsX, f.gpsY, 26);
    place(sound_, f.soundX, f.soundY, 26);
    place(reverse_, f.mirrorX, f.mirrorY, 84);
}

// Runs on the thumbnail that was dropped on. Text that is not a number, or a number that matches
// no thumbnail of this chooser, changes nothing.
void ZAVThumbnailMovieView::dropComplete(DragDropImageView*, const QString& text) {
    bool ok = false;
    const long identity = text.toLong(&ok);
    if (!ok) return;
    if (auto* source = delegate_->thumbnailWithIdentity(identity); source && source != this)
        delegate_->swap(source, this);
}
