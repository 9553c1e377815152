/*
 * Turns a movie's preview report into a headline, an optional detail line and an optional bar, and
 * renders them once into a pixmap. A changed report or a resize of the parent view leads to the
 * same full rebuild, which picks the texts, fits them to the view's width, draws, then sizes and
 * positions the widget. Painting only copies the finished pixmap, so whatever alters the look has
 * to go through that rebuild. An empty headline is the state for nothing to show: the pixmap is
 * dropped and the widget hidden.
 */
#include "ZAVPreviewNotice.h"

#include "app/ui/common/ZAVUiStyle.h"
#include "app/ui/common/ZAVUiText.h"

#include <QEvent>
#include <QFontMetrics>
#include <QPaintEvent>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

namespace {

constexpr int kMargin = 8;     // from the view's edges
constexpr int kPadding = 8;    // inside the label
constexpr int kBarHeight = 3;  // the progress bar under the text
constexpr int kRadius = 6;

// Rounds down, so 0.999 gives 99 and 100 appears only when the fraction reaches 1; values outside
// 0 to 1 are clamped first.
int percentOf(double fraction) { return static_cast<int>(std::floor(std::clamp(fraction, 0.0, 1.0) * 100.0)); }

QString withPercent(const char* key, double fraction) { return ZAVUiText::text(key).arg(percentOf(fraction)); }

// The warning sign before the too-slow notice's headline: an accent triangle with a dark "!".
void drawWarning(QPainter& p, const QRectF& box) {
    QPainterPath triangle;
    triangle.moveTo(box.center().x(), box.top());
    triangle.lineTo(box.right(), box.bottom());
    triangle.lineTo(box.left(), box.bottom());
    triangle.closeSubpath();
    p.fillPath(triangle, ZAVUiStyle::accent());
    // The stroke scales with the sign but stays at least 1.5 wide: a box 18 wide gives 2, one 9
    // wide gives 1.5. The dot below uses the same pen, so it matches the stroke.
    p.setPen(QPen(QColor(30, 30, 30), std::max(1.5, box.width() / 9)));
    const double x = box.center().x();
    p.drawLine(QPointF(x, box.top() + box.height() * 0.38), QPointF(x, box.top() + box.height() * 0.68));
    p.drawPoint(QPointF(x, box.top() + box.height() * 0.83));
}

}  // namespace

ZAVPreviewNotice::ZAVPreviewNotice(QWidget* view) : QWidget(view) {
    setObjectName(QStringLiteral("previewNotice"));
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
    setFocusPolicy(Qt::NoFocus);
    // The view's resize events arrive through this filter, since a child widget is not told when
    // its parent changes size.
    if (view) view->installEventFilter(this);
    hide();
}

void ZAVPreviewNotice::setReport(const ZAVPreviewReport& report, bool proxiesOn) {
    // The pixmap test lets a first report through even when it equals the default one. While
    // nothing is shown the pixmap stays null, so repeated reports rebuild, but they leave at the
    // empty headline.
    if (report == report_ && proxiesOn == proxiesOn_ && !picture_.isNull()) return;
    report_ = report;
    proxiesOn_ = proxiesOn;
    rebuild();
}

void ZAVPreviewNotice::rebuild() {
    using Proxy = ZAVPreviewReport::Proxy;
    const ZAVPreviewReport& r = report_;
    headline_.clear();
    detail_.clear();
    // Negative means no bar; 0 is a real value that shows an empty track.
    bar_ = -1;
    tooSlow_ = r.sourceTooSlow && !r.playingProxy;
    if (tooSlow_) {
        headline_ = ZAVUiText::text("PREVIEW_TOO_SLOW");
        switch (r.proxy) {
        case Proxy::Making:
            detail_ = withPercent("PREVIEW_TOO_SLOW_MAKING", r.proxyFraction);
            bar_ = r.proxyFraction;
            break;
        case Proxy::Waiting: detail_ = ZAVUiText::text("PREVIEW_TOO_SLOW_WAITING"); break;
        case Proxy::Ready: detail_ = ZAVUiText::text("PREVIEW_TOO_SLOW_READY"); break;
        case Proxy::Failed: detail_ = ZAVUiText::text("PREVIEW_TOO_SLOW_FAILED"); break;
        case Proxy::Off:
            // With proxies on, a movie whose proxy state is still Off gets the waiting text; the
            // other text is for proxies switched off altogether.
            detail_ = ZAVUiText::text(proxiesOn_ ? "PREVIEW_TOO_SLOW_WAITING" : "PREVIEW_TOO_SLOW_PROXIES_OFF");
            break;
        }
    } else if (!r.playingProxy && r.proxy == Proxy::Making) {
        headline_ = withPercent("PREVIEW_PROXY_MAKING", r.proxyFraction);
        bar_ = r.proxyFraction;
    } else if (!r.playingProxy && r.proxy == Proxy::Waiting) {
        headline_ = ZAVUiText::text("PREVIEW_PROXY_WAITING");
    }
    // Reached without a headline when the source keeps up and its proxy is Ready, Failed or Off,
    // or when the proxy is playing.
    if (headline_.isEmpty()) {
        picture_ = QPixmap();
        setAccessibleName(QString());
        setAccessibleDescription(QString());
        hide();
        return;
    }
    setAccessibleName(headline_);
    setAccessibleDescription(detail_);
    if (!r.proxyError.empty() && r.proxy == Proxy::Failed) setToolTip(QString::fromStdString(r.proxyError));

    // Drawn once here; the paint events only copy it.
    QFont headFont = font();
    QFont detailFont = font();
    if (tooSlow_) {
        headFont.setBold(true);
        headFont.setPointSizeF(headFont.pointSizeF() + 1);
    } else {
        headFont.setPointSizeF(std::max(7.0, headFont.pointSizeF() - 1));
        detailFont = headFont;
    }
    const QFontMetrics hm(headFont), dm(detailFont);
    // In a view 400 wide this leaves 384; with an icon of 20 the text then gets 384 - 16 - 28 =
    // 340. The floor of 80 keeps the text room from collapsing in tiny views.
    const int available = parentWidget() ? std::max(80, parentWidget()->width() - 2 * kMargin) : 600;
    const int icon = tooSlow_ ? hm.height() : 0;
    const int textRoom = available - 2 * kPadding - (icon ? icon + kPadding : 0);
    const QString head = hm.elidedText(headline_, Qt::ElideRight, textRoom);
    const QString detail = dm.elidedText(detail_, Qt::ElideRight, textRoom);
    const int textWidth = std::max(hm.horizontalAdvance(head), detail.isEmpty() ? 0 : dm.horizontalAdvance(detail));
    int width = textWidth + 2 * kPadding + (icon ? icon + kPadding : 0);
    if (!tooSlow_ && bar_ >= 0) width = std::max(width, 120);  // room for the bar to show its progress
    // Applied last, so the view's limit wins over the 120 minimum for the bar.
    width = std::min(width, available);
    // The drawing below advances y by these same amounts, so change both together. With line
    // heights 16 and 14 and a bar: 8 + 16 + 2 + 14 + 8 = 48, plus 7 gives 55; the bar then spans
    // 44 to 47, leaving 8 beneath.
    int height = kPadding + hm.height() + (detail.isEmpty() ? 0 : 2 + dm.height()) + kPadding;
    if (bar_ >= 0) height += kBarHeight + 4;

    const qreal ratio = devicePixelRatioF();
    // Allocated in device pixels, while the ratio set next keeps the drawing in logical units: 200
    // by 40 at ratio 2 becomes 400 by 80.
    QPixmap picture(QSize(width, height) * ratio);
    picture.setDevicePixelRatio(ratio);
    picture.fill(Qt::transparent);
    QPainter p(&picture);
    p.setRenderHint(QPainter::Antialiasing);
    // The half-pixel inset centres the one-pixel outline on whole pixels, keeping it sharp and
    // inside the pixmap.
    const QRectF box(0.5, 0.5, width - 1, height - 1);
    p.setPen(tooSlow_ ? QPen(ZAVUiStyle::accent(), 1) : QPen(QColor(255, 255, 255, 40), 1));
    p.setBrush(QColor(16, 17, 20, tooSlow_ ? 225 : 190));
    p.drawRoundedRect(box, kRadius, kRadius);
    int x = kPadding;
    int y = kPadding;
    if (icon) {
        drawWarning(p, QRectF(x, y + 1, icon, icon - 2));
        x += icon + kPadding;
    }
    p.setFont(headFont);
    p.setPen(QColor(245, 245, 245));
    p.drawText(QRect(x, y, width - x - kPadding, hm.height()), Qt::AlignLeft | Qt::AlignVCenter, head);
    y += hm.height();
    if (!detail.isEmpty()) {
        y += 2;
        p.setFont(detailFont);
        p.setPen(QColor(205, 205, 210));
        p.drawText(QRect(x, y, width - x - kPadding, dm.height()), Qt::AlignLeft | Qt::AlignVCenter, detail);
        y += dm.height();
    }
    if (bar_ >= 0) {
        y += 4;
        const QRectF track(x, y, width - x - kPadding, kBarHeight);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(255, 255, 255, 55));
        p.drawRoundedRect(track, 1.5, 1.5);
        QRectF done = track;
        done.setWidth(track.width() * std::clamp(bar_, 0.0, 1.0));
        p.setBrush(ZAVUiStyle::accent());
        if (done.width() > 0) p.drawRoundedRect(done, 1.5, 1.5);
    }
    // Ends painting before the pixmap is assigned, so the pixels can be shared instead of copied.
    p.end();
    picture_ = picture;
    // The size must be set before place(), which reads width() to work out the position.
    resize(width, height);
    place();
    show();
    raise();
    update();
}

void ZAVPreviewNotice::place() {
    const QWidget* view = parentWidget();
    if (!view) return;
    if (tooSlow_) {
        // Across the top, centred: it is the one thing to know about this movie's preview.
        move((view->width() - width()) / 2, kMargin);
    } else {
        // A notice 120 wide in a view 400 wide lands at x = 400 - 120 - 8 = 272.
        move(view->width() - width() - kMargin, kMargin);
    }
}

bool ZAVPreviewNotice::eventFilter(QObject* watched, QEvent* event) {
    // Rebuilds instead of just moving, because the elided texts and the width depend on the view's
    // width. The event is passed on, so the view still handles its own resize.
    if (watched == parentWidget() && event->type() == QEvent::Resize && !headline_.isEmpty()) rebuild();
    return QWidget::eventFilter(watched, event);
}

void ZAVPreviewNotice::paintEvent(QPaintEvent*) {
    if (picture_.isNull()) return;
    QPainter p(this);
    p.drawPixmap(0, 0, picture_);
}
