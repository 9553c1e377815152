/*
 * Lays out the segment editing controls and connects them to the commands. A button click goes
 * through run(), which calls actions_, then refresh(), then emits segmentsEdited. State flows back
 * one way: refresh() reads panelState() and the rate texts from commands_ and copies them into the
 * widgets, which decide nothing themselves. The rate is shown by two stacked widgets, a
 * ZAVCombobox that takes the clicks and a QComboBox beneath it that supplies the list.
 */
#include "ZAVSegmentPanel.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

#include "ZAVButton.h"
#include "ZAVCombobox.h"
#include "ZAVLocalization.h"
#include "ZAVTimeControl.h"
#include "ZAVTimelineArtwork.h"
#include "ZAVUtility.h"
#include "ZAVVideoMeterView.h"

namespace {

QString loc(const char* key) { return ZAVLocalization::localizedString(QString::fromLatin1(key)); }

// An image button with the named faces ("btn_add" → btn_add_normal/press/hover/disable).
ZAVButton* imageButton(const QString& face, const char* toolTipKey, QWidget* parent) {
    // The four faces share one base name, so a new face needs images with all four endings. The
    // tooltip doubles as accessible name because the button may have no caption.
    auto* b = new ZAVButton(face + "_normal.png", parent);
    b->setImageForButtonEvent(face + "_press.png", face + "_hover.png", face + "_disable.png");
    b->setToolTip(loc(toolTipKey));
    b->setAccessibleName(loc(toolTipKey));
    return b;
}

// The add buttons carry their tooltip as caption, wrapped when it is long.
ZAVButton* addButton(const char* key, QWidget* parent) {
    ZAVButton* b = imageButton("btn_add", key, parent);
    b->setIconImageBaseName("btn_icon_plus");
    b->setTitle(loc(key));
    // Counts the characters of the translated caption, so the result depends on the language: 17
    // stay on one line, 18 wrap.
    if (b->title().size() >= 18) b->setAbnormalLanguage();
    b->setFixedSize(156, 32);
    return b;
}

// A nudge: its tooltip says which end, its accessible name adds which way.
ZAVButton* nudgeButton(bool left, const char* key, QWidget* parent) {
    // Both nudges of a point share one tooltip key, so the accessible name set by imageButton() is
    // replaced by one that adds the direction.
    ZAVButton* b = imageButton(left ? "btn_left" : "btn_right", key, parent);
    b->setAccessibleName(loc(key) + ", " + loc(left ? "EDITDIALOG_ONE_FRAME_EARLIER" : "EDITDIALOG_ONE_FRAME_LATER"));
    b->setFixedSize(24, 40);
    // While held, the button sends clicked again after 400 ms and then every 80 ms; each of those
    // is a full run() with its own refresh() and segmentsEdited.
    b->setAutoRepeat(true);  // held down, it keeps nudging frame by frame
    b->setAutoRepeatDelay(400);
    b->setAutoRepeatInterval(80);
    return b;
}

// The fixed width is measured for eight characters of the monospace font plus 12, so the slider
// beside the label does not shift as the time changes.
QLabel* timeLabel(const char* key, QWidget* parent) {
    auto* l = new QLabel(QStringLiteral("00:00:00"), parent);
    l->setAccessibleName(loc(key));
    l->setToolTip(loc(key));
    QFont f = l->font();
    f.setPointSizeF(10);
    f.setFamily("monospace");
    f.setStyleHint(QFont::Monospace);
    l->setFont(f);
    l->setFixedWidth(QFontMetrics(f).horizontalAdvance("00:00:00") + 12);
    l->setAlignment(Qt::AlignCenter);
    QPalette pal = l->palette();
    pal.setColor(QPalette::WindowText, QColor(226, 234, 236));
    l->setPalette(pal);
    return l;
}

}  // namespace

// When no actions are passed, the panel creates and owns a ZAVDirectSegmentActions; a passed
// object is used but not owned. actions_ reads ownActions_, so ownActions_ must be declared before
// it in the class, as members are initialised in that order.
ZAVSegmentPanel::ZAVSegmentPanel(ZAVVideoMeterModel& timeline, ZAVSegmentCommands& commands,
                                 ZAVTimeControlModel& inPoint, ZAVTimeControlModel& outPoint,
                                 ZAVSegmentPanelActions* actions, QWidget* parent)
    : QORColoredView(parent), timeline_(timeline), commands_(commands),
      ownActions_(actions ? nullptr : std::make_unique<ZAVDirectSegmentActions>(commands)),
      actions_(actions ? actions : ownActions_.get()), inModel_(inPoint), outModel_(outPoint) {
    setObjectName("segmentPanel");
    setColored(ZAVTimelineArtwork::panelColour());
    QPalette pal = palette();
    pal.setColor(QPalette::WindowText, Qt::white);
    setPalette(pal);

    // The commands receive the two time controls before updateStatusButtonInSlow() runs at the
    // end. As delegate of both models, the panel gets their text changes in
    // timeControlTextDidChange().
    commands_.setTimeControls(&inModel_, &outModel_);
    inModel_.setDelegate(this);
    outModel_.setDelegate(this);

    // Created in the order a keyboard user meets them.
    elapsed_ = timeLabel("EDITDIALOG_ELAPSED_TIME", this);
    timeSlider_ = new ZAVVideoMeterView(timeline_, this, !actions_->reportsTimelineChanges());
    duration_ = timeLabel("EDITDIALOG_TOTAL_TIME", this);
    addSlow_ = addButton("EDITDIALOG_ADDSLOWSCENE", this);
    addReverse_ = addButton("UI_EDITDIALOG_ADDREVERSESCENE", this);
    delete_ = imageButton("btn_delete", "EDITDIALOG_DELETESLOWSCENE", this);
    delete_->setFixedSize(32, 32);
    inLeft_ = nudgeButton(true, "EDITDIALOG_ADJUSTINPOINT", this);
    inView_ = new ZAVTimeControl(inModel_, loc("EDITDIALOG_BUTTON_IN_POINT"), this);
    inRight_ = nudgeButton(false, "EDITDIALOG_ADJUSTINPOINT", this);
    outLeft_ = nudgeButton(true, "EDITDIALOG_ADJUSTOUTPOINT", this);
    outView_ = new ZAVTimeControl(outModel_, loc("EDITDIALOG_BUTTON_OUT_POINT"), this);
    outRight_ = nudgeButton(false, "EDITDIALOG_ADJUSTOUTPOINT", this);
    inView_->setFixedHeight(40);
    outView_->setFixedHeight(40);

    // The drop-down sits under the rate button, so its list opens where the button is.
    auto* rateBox = new QWidget(this);
    rateBox->setFixedSize(96, 32);
    rateList_ = new QComboBox(rateBox);
    rateList_->setObjectName("rateCombobox");
    rateList_->setAccessibleName(loc("EDITDIALOG_RATE"));
    rateList_->setGeometry(0, 0, 96, 32);
    rateList_->setFocusPolicy(Qt::NoFocus);  // reached through the rate button
    // Rows are added in the order of entries(), so a row index is also an entry index.
    // selectRateEntry() and rateComboboxSelectionDidChange() both depend on that.
    for (const ZAVRateEntry& e : commands_.rateList().entries())
        rateList_->addItem(QString::fromStdString(e.listEntry));
    rateButton_ = new ZAVCombobox(rateBox);
    rateButton_->setObjectName("rateComboboxBtn");
    rateButton_->setGeometry(0, 0, 96, 32);
    rateButton_->setToolTip(loc("EDITDIALOG_RATE"));
    rateButton_->setAccessibleName(loc("EDITDIALOG_RATE"));
    // Button and list fill the same 96 x 32 box; the button has to be on top to receive the
    // clicks.
    rateButton_->raise();

    auto* top = new QHBoxLayout;
    top->setContentsMargins(0, 0, 0, 0);
    top->setSpacing(6);
    top->addWidget(elapsed_);
    top->addWidget(timeSlider_, 1);
    top->addWidget(duration_);

    auto* commandsRow = new QHBoxLayout;
    commandsRow->setContentsMargins(0, 0, 0, 0);
    commandsRow->setSpacing(6);
    commandsRow->addWidget(addSlow_);
    commandsRow->addWidget(addReverse_);
    commandsRow->addWidget(delete_);
    commandsRow->addStretch(1);
    auto addPoint = [commandsRow](ZAVButton* l, ZAVTimeControl* v, ZAVButton* r) {
        auto* group = new QHBoxLayout;
        group->setSpacing(2);
        group->addWidget(l);
        group->addWidget(v);
        group->addWidget(r);
        commandsRow->addLayout(group);
    };
    addPoint(inLeft_, inView_, inRight_);
    commandsRow->addSpacing(10);
    addPoint(outLeft_, outView_, outRight_);
    commandsRow->addSpacing(10);
    commandsRow->addWidget(rateBox);

    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(10, 8, 10, 10);
    root->setSpacing(8);
    root->addLayout(top);
    root->addLayout(commandsRow);

    // Each call places its second widget after its first, so the chain is built from front to
    // back. previous carries the last widget through the four fields of a time control and on to
    // the nudge that follows it.
    setTabOrder(addSlow_, addReverse_);
    setTabOrder(addReverse_, delete_);
    setTabOrder(delete_, inLeft_);
    QWidget* previous = inLeft_;
    for (int tag = 0; tag < 4; ++tag) {
        setTabOrder(previous, inView_->field(tag));
        previous = inView_->field(tag);
    }
    setTabOrder(previous, inRight_);
    setTabOrder(inRight_, outLeft_);
    previous = outLeft_;
    for (int tag = 0; tag < 4; ++tag) {
        setTabOrder(previous, outView_->field(tag));
        previous = outView_->field(tag);
    }
    setTabOrder(previous, outRight_);
    setTabOrder(outRight_, rateButton_);

    connect(addSlow_, &ZAVButton::clicked, this, [this] { run([this] { actions_->addSlowRangeClicked(); }); });
    connect(addReverse_, &ZAVButton::clicked, this, [this] { run([this] { actions_->playBackButtonClicked(); }); });
    connect(delete_, &ZAVButton::clicked, this, [this] { run([this] { actions_->deleteSlowRangeBtnClicked(); }); });
    connect(inLeft_, &ZAVButton::clicked, this, [this] { run([this] { actions_->inLeftBtnClicked(); }); });
    connect(inRight_, &ZAVButton::clicked, this, [this] { run([this] { actions_->inRightBtnClicked(); }); });
    connect(outLeft_, &ZAVButton::clicked, this, [this] { run([this] { actions_->outLeftBtnClicked(); }); });
    connect(outRight_, &ZAVButton::clicked, this, [this] { run([this] { actions_->outRightBtnClicked(); }); });
    // Opening the list changes no segment, so it bypasses run() and emits no segmentsEdited.
    connect(rateButton_, &ZAVCombobox::clicked, this, &ZAVSegmentPanel::openRateList);
    // activated fires for a user's choice, even of the row already shown, and not for
    // setCurrentIndex(). So selectRateEntry() can move the row without sending a rate command
    // back.
    connect(rateList_, &QComboBox::activated, this,
            [this](int index) { run([this, index] { actions_->rateComboboxSelectionDidChange(index); }); });
    // A change of the model just updates the controls. A user's edit on the slider is first
    // reported to the actions, so that refresh() and the listeners of segmentsEdited see the state
    // after it.
    connect(timeSlider_, &ZAVVideoMeterView::modelChanged, this, &ZAVSegmentPanel::refresh);
    connect(timeSlider_, &ZAVVideoMeterView::userEdited, this, [this] {
        actions_->segmentsChanged();
        refresh();
        emit segmentsEdited();
    });
    connect(inView_, &ZAVTimeControl::editingEnded, this, &ZAVSegmentPanel::refresh);
    connect(outView_, &ZAVTimeControl::editingEnded, this, &ZAVSegmentPanel::refresh);

    // The enabled state is computed once the panel exists, then after every command.
    commands_.updateStatusButtonInSlow();
    // refresh() only copies the state the commands hold, so that state has to be computed first.
    refresh();
}

// The order is fixed: the command changes the data, the panel shows it, and then the listeners
// hear of it. segmentsEdited is emitted even when the command changed nothing, since run() cannot
// tell.
void ZAVSegmentPanel::run(const std::function<void()>& command) {
    command();
    refresh();
    emit segmentsEdited();
}

// Accepts either spelling of a rate, the plain string or the list's text, because the callers pass
// texts from different sources. The first match wins, and without a match the current row stays.
void ZAVSegmentPanel::selectRateEntry(const std::string& rateStr) {
    const auto& entries = commands_.rateList().entries();
    for (size_t i = 0; i < entries.size(); ++i) {
        if (entries[i].rateStr == rateStr || entries[i].listEntry == rateStr) {
            if (rateList_->currentIndex() != static_cast<int>(i)) rateList_->setCurrentIndex(static_cast<int>(i));
            return;
        }
    }
}

// List and button have separate enabled flags, so the button can be clickable while the list is
// not; the click then does nothing.
void ZAVSegmentPanel::openRateList() {
    if (!rateList_->isEnabled()) return;
    // The list opens on the rate the button shows: that of the selection or of its selected pass.
    selectRateEntry(commands_.rateButton().value);
    rateList_->showPopup();
}

// Called by either time control model as its delegate. It does not call refresh(); editingEnded
// brings that once the editing is over.
void ZAVSegmentPanel::timeControlTextDidChange(ZAVTimeControlModel& control) {
    actions_->timeControlTextDidChange(control);
    emit segmentsEdited();
}

// A second condition beside the commands' own: the add buttons are enabled only when both allow
// it, so true here cannot enable them on its own.
void ZAVSegmentPanel::setAddButtonsAllowed(bool allowed) {
    addAllowed_ = allowed;
    refresh();
}

// Tells the slider alone; the other controls follow through refresh() when the slider emits
// modelChanged.
void ZAVSegmentPanel::timelineChanged() { timeSlider_->modelDidChange(); }

void ZAVSegmentPanel::setElapsedText(const QString& text) { elapsed_->setText(text); }
void ZAVSegmentPanel::setDurationText(const QString& text) { duration_->setText(text); }

// Negative times are shown as zero.
void ZAVSegmentPanel::setElapsedTime(double seconds) {
    setElapsedText(QString::fromStdString(ZAVUtility::stringFromTime(std::max(0.0, seconds))));
}

// Uses another formatter than the elapsed time, one that takes a float, so the value is narrowed
// after the clamp.
void ZAVSegmentPanel::setDurationTime(double seconds) {
    setDurationText(QString::fromStdString(ZAVUtility::timeInReadableUnit(static_cast<float>(std::max(0.0, seconds)))));
}

void ZAVSegmentPanel::refresh() {
    // Showing state can itself make the models redraw; one pass at a time.
    if (refreshing_) return;
    // Every path from here has to reach the reset at the end; an early return in between would
    // block all later refreshes.
    refreshing_ = true;
    const ZAVSegmentPanelState& s = commands_.panelState();
    addSlow_->setEnabled(s.addEnabled && addAllowed_);
    addReverse_->setEnabled(s.addEnabled && addAllowed_);
    delete_->setEnabled(s.deleteEnabled);
    for (ZAVButton* b : {inLeft_, inRight_, outLeft_, outRight_}) b->setEnabled(s.nudgesEnabled);
    rateList_->setEnabled(s.rateListEnabled);
    rateButton_->setEnabled(s.rateButtonEnabled);
    inModel_.setEnabled(s.timeControlsEnabled);
    outModel_.setEnabled(s.timeControlsEnabled);

    const ZAVRateButtonState& rate = commands_.rateButton();
    // rate.title is compared as a fixed English word and translated only for display; anything
    // other than "Reverse" is shown as speed.
    rateButton_->setTitleText(loc(rate.title == "Reverse" ? "EDITDIALOG_RATE_REVERSE" : "EDITDIALOG_RATE_SPEED"));
    rateButton_->updateValue(QString::fromStdString(rate.value));
    // The drop-down's field follows the commands' text when they set it (an add); a choice in the list
    // stays shown until then.
    if (commands_.rateComboboxText() != shownComboText_) {
        // The text is remembered before the lookup, so one without a matching entry is not
        // searched for again at each refresh.
        shownComboText_ = commands_.rateComboboxText();
        selectRateEntry(shownComboText_);
    }
    // The time controls are redrawn after their models' enabled flags were set above, so they show
    // the new state.
    inView_->refresh();
    outView_->refresh();
    refreshing_ = false;
}
