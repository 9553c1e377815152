/*
 * Builds the theme column and keeps its thumbnails in step with selection_, which holds the actual
 * choice. Clicks, arrow keys and the GPS switch change selection_ first; applySelection() then
 * marks the chosen view, loads the theme into the shared controller and emits themeApplied. views_
 * mirrors selection_.currentList() index for index, so a change of list has to run rebuildViews()
 * before applySelection(). hasGPS_ overrides the switch: while it is false the no-GPS list is
 * shown whatever the checkbox says.
 */
#include "ZAVThemePanel.h"

#include "ZAVSelectThemeImageView.h"
#include "ZAVThemeThumbnailArt.h"
#include "ZAVTitleTextField.h"
#include "app/gps/themes/ZAVThemeController.h"
#include "app/resources/ZAVLocalization.h"
#include "app/ui/common/ZAVUiStyle.h"

#include <QCheckBox>
#include <QKeyEvent>
#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

namespace {

QString tr_(const char* key) { return ZAVLocalization::localizedString(QString::fromLatin1(key)); }

}  // namespace

ZAVThemePanel::ZAVThemePanel(QWidget* parent) : QWidget(parent) {
    auto& controller = ZAVThemeController::themeController();
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(8, 8, 8, 8);
    column->setSpacing(6);

    gpsCheckbox_ = new QCheckBox(tr_("DISPLAY_GPS_CHECKBOX"), this);
    gpsCheckbox_->setAccessibleName(gpsCheckbox_->text());
    gpsCheckbox_->setChecked(true);
    column->addWidget(gpsCheckbox_);
    noGPSNote_ = new QLabel(this);
    noGPSNote_->setWordWrap(true);
    noGPSNote_->setAccessibleName(tr_("NO_GPS_NOTE_CPT"));
    {
        QPalette notePalette = noGPSNote_->palette();
        notePalette.setColor(QPalette::WindowText, QColor(170, 174, 182));
        noGPSNote_->setPalette(notePalette);
    }
    noGPSNote_->hide();
    column->addWidget(noGPSNote_);

    titleCaption_ = ZAVUiStyle::panelCaption(tr_("TITLE_CPT"), this);
    column->addWidget(titleCaption_);
    // The field gets the address of the formatter inside the present titleLayer, so replacing that
    // layer while the panel exists would leave the validator with a dangling pointer.
    title_ = new ZAVTitleTextField(&controller.titleLayer->titleFormatter, this);
    title_->setAccessibleName(tr_("TITLE_CPT"));
    title_->setPlaceholderText(tr_("TITLE_PLACEHOLDER_CPT"));
    titleCaption_->setBuddy(title_);
    column->addWidget(title_);

    themeCaption_ = ZAVUiStyle::panelCaption(tr_("THEME_CPT"), this);
    column->addWidget(themeCaption_);
    scroll_ = new QScrollArea(this);
    scroll_->setAccessibleName(tr_("THEME_CPT"));
    scroll_->setFrameShape(QFrame::NoFrame);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll_->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // The thumbnail column is 24.5 * 2 + 154 = 203 wide; the extra 14 leaves room for the vertical
    // scroll bar, since horizontal scrolling is off.
    scroll_->setFixedWidth(static_cast<int>(ZAVThemeSelection::kX * 2 + ZAVThemeSelection::kWidth) + 14);
    content_ = new QWidget(scroll_);
    content_->setAutoFillBackground(true);
    QPalette pal = content_->palette();
    pal.setColor(QPalette::Window, QColor(36, 38, 43));
    content_->setPalette(pal);
    content_->setFixedWidth(static_cast<int>(ZAVThemeSelection::kX * 2 + ZAVThemeSelection::kWidth));
    scroll_->setWidget(content_);
    column->addWidget(scroll_, 1);

    // clicked comes from the user and not from setChecked(), so code that sets the box has to call
    // updateChangeSelectedGPS() itself.
    connect(gpsCheckbox_, &QCheckBox::clicked, this, [this](bool on) {
        emit gpsDisplayChanged(on);
        updateChangeSelectedGPS();
    });
    // textChanged also fires when code sets the text, so titleChanged is not limited to typing.
    connect(title_, &QLineEdit::textChanged, this, [this](const QString& text) {
        auto& tc = ZAVThemeController::themeController();
        tc.titleLayer->setTitle(text);
        emit titleChanged(text);
    });
    setTabOrder(gpsCheckbox_, title_);
    setTabOrder(title_, scroll_);
    // Starts with the one-movie list without GPS. This already loads a theme into the shared
    // controller, but nobody can be connected to the panel's themeApplied yet.
    initSelectThemeScrollViewWithNumMovie(1, false);
}

// The text is kept even while hasGPS_ is true and the note stays hidden; a later
// initSelectThemeScrollViewWithNumMovie() without GPS then shows it.
void ZAVThemePanel::setNoGPSReasons(const QString& text) {
    noGPSNote_->setText(text.isEmpty() ? QString() : tr_("NO_GPS_NOTE_CPT") + "\n" + text);
    noGPSNote_->setToolTip(noGPSNote_->text());
    noGPSNote_->setVisible(!hasGPS_ && !text.isEmpty());
}

// hasGPS_ is set first because the visibility of the rows and the choice of list both depend on
// it. The checkbox keeps its state while hidden, so the user's switch setting counts again once
// GPS returns.
void ZAVThemePanel::initSelectThemeScrollViewWithNumMovie(int movieCount, bool hasGPSForAll) {
    hasGPS_ = hasGPSForAll;
    gpsCheckbox_->setVisible(hasGPS_);
    noGPSNote_->setVisible(!hasGPS_ && !noGPSNote_->text().isEmpty());
    titleCaption_->setVisible(hasGPS_);
    title_->setVisible(hasGPS_);
    selection_.initWithNumMovie(movieCount, hasGPS_ && gpsCheckbox_->isChecked());
    rebuildViews();
    applySelection();
}

// Replaces the thumbnails with one per entry of the shown list. deleteLater() leaves an old view
// alive until control returns to the event loop, in case it is still delivering an event.
void ZAVThemePanel::rebuildViews() {
    for (auto* view : views_) view->deleteLater();
    views_.clear();
    const auto& list = selection_.currentList();
    const double dpr = devicePixelRatioF();
    for (size_t i = 0; i < list.size(); ++i) {
        auto* view = new ZAVSelectThemeImageView(content_);
        view->themeParamLayoutDirection = list[i].direction;
        view->meterThemeType = list[i].meterThemeType;
        view->themeNumber = list[i].number;
        view->setImage(ZAVThemeThumbnailArt::thumbnail(list[i].number, dpr));
        // Entry i starts at 5 + 96 * i, so the third one sits at 197; the pitch of 96 against a
        // height of 91 leaves 5 between neighbours.
        view->setGeometry(QRectF(ZAVThemeSelection::kX, ZAVThemeSelection::kY0 + ZAVThemeSelection::kPitch * i,
                                 ZAVThemeSelection::kWidth, ZAVThemeSelection::kHeight)
                              .toRect());
        view->setAccessibleName(QStringLiteral("%1 %2").arg(tr_("THEME_CPT")).arg(list[i].number));
        view->setFocusPolicy(Qt::StrongFocus);
        view->show();
        connect(view, &ZAVSelectThemeImageView::clicked, this, &ZAVThemePanel::selectThemeFromImageView);
        views_.push_back(view);
    }
    // Nine entries give 9 * 96 + 5 = 869, which includes the gap below the last thumbnail.
    content_->setFixedHeight(static_cast<int>(list.size() * ZAVThemeSelection::kPitch + ZAVThemeSelection::kY0));
    scroll_->verticalScrollBar()->setValue(0);
}

// Finds the view's index, which is also its entry's index. A view that is no longer in views_ is
// ignored.
void ZAVThemePanel::selectThemeFromImageView(ZAVSelectThemeImageView* view) {
    for (size_t i = 0; i < views_.size(); ++i)
        if (views_[i] == view) {
            selection_.selectIndex(static_cast<int>(i));
            applySelection();
            return;
        }
}

void ZAVThemePanel::applySelection() {
    const int selected = selection_.selectedIndex();
    for (size_t i = 0; i < views_.size(); ++i) views_[i]->setIsSelecting(static_cast<int>(i) == selected);
    if (selected < 0) return;
    const auto type = selection_.currentMeterTheme();
    const auto direction = selection_.currentThemeLayoutDirection();
    // In the no-GPS list selectIndex() writes the remembered meter style into the entry after the
    // views were built, so the view's copy is brought up to date here.
    views_[static_cast<size_t>(selected)]->meterThemeType = static_cast<int>(type);
    scrollSelectionIntoView();
    // The theme is loaded before the signal, so a slot that lays out the preview already finds it
    // in the controller.
    ZAVThemeController::themeController().loadThemeType(type, direction);
    emit themeApplied(static_cast<int>(type), static_cast<int>(direction));
}

void ZAVThemePanel::scrollSelectionIntoView() {
    const int selected = selection_.selectedIndex();
    if (selected < 0 || selected >= static_cast<int>(views_.size())) return;
    const QRect r = views_[static_cast<size_t>(selected)]->geometry();
    // Aims at the centre with a margin of half the height plus 5, which brings the whole thumbnail
    // into view and not just its middle.
    scroll_->ensureVisible(r.center().x(), r.center().y(), 0, r.height() / 2 + 5);
}

// The enabled test comes first, so a disabled panel leaves selection_ untouched. At the end of the
// list nothing is reloaded or emitted.
bool ZAVThemePanel::keyDownArrow() {
    if (!isEnabled() || !selection_.keyDownArrow()) return false;
    applySelection();
    return true;
}

bool ZAVThemePanel::keyUpArrow() {
    if (!isEnabled() || !selection_.keyUpArrow()) return false;
    applySelection();
    return true;
}

bool ZAVThemePanel::isGPSDisplayOn() const { return gpsCheckbox_->isChecked(); }

// Emits no gpsDisplayChanged, as setChecked() does not trigger clicked; themeApplied still follows
// when the list changes.
void ZAVThemePanel::setGPSDisplayOn(bool on) {
    gpsCheckbox_->setChecked(on);
    updateChangeSelectedGPS();
}

// Emits gpsDisplayChanged itself, before the list is swapped, which is the same order as a click
// on the box.
void ZAVThemePanel::changeGPSMainItem() {
    if (gpsCheckbox_->isChecked()) return;
    gpsCheckbox_->setChecked(true);
    emit gpsDisplayChanged(true);
    updateChangeSelectedGPS();
}

void ZAVThemePanel::updateChangeSelectedGPS() {
    const bool gps = gpsCheckbox_->isChecked() && hasGPS_;
    // Leaving early when the right list is already shown avoids a rebuild, which would reset the
    // scroll position and load the theme again.
    if (gps == selection_.showsGPSList()) return;
    selection_.selectCurrentList(gps);
    rebuildViews();
    applySelection();
}

// Up and Down are consumed even when the selection cannot move, so they do not travel on to the
// parent widget.
void ZAVThemePanel::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Down) {
        keyDownArrow();
        return;
    }
    if (event->key() == Qt::Key_Up) {
        keyUpArrow();
        return;
    }
    QWidget::keyPressEvent(event);
}
