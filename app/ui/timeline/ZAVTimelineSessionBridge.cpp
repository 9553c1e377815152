/*
 * Passes the session's notifications on to one panel and drops them while there is none. New label
 * texts are handed over as they come. For segment, time-control and playing changes the panel
 * re-reads its models, so the arguments of those calls are ignored.
 */
#include "ZAVTimelineSessionBridge.h"

ZAVTimelineSessionBridge::ZAVTimelineSessionBridge(ZAVController& controller, QObject* parent)
    : QObject(parent), controller_(controller) {}

ZAVSegmentPanel* ZAVTimelineSessionBridge::makePanel(ZAVController& controller, ZAVTimelineSessionBridge** bridge,
                                                     QWidget* parent) {
    // The bridge is made first because the panel's constructor takes it as the target of its
    // commands.
    auto* b = new ZAVTimelineSessionBridge(controller);
    auto* panel = new ZAVSegmentPanel(controller.timeline(), controller.segmentCommands(), controller.inTimeControl(),
                                      controller.outTimeControl(), b, parent);
    // As a child the bridge is deleted by the panel's QObject base, after the panel's own
    // destructor has run, so it outlives the panel's use of it.
    b->setParent(panel);
    b->setPanel(panel);
    if (bridge) *bridge = b;
    return panel;
}

void ZAVTimelineSessionBridge::setPanel(ZAVSegmentPanel* panel) {
    panel_ = panel;
    if (!panel_) return;
    // Fills in the current texts, since the callbacks below bring only later changes.
    panel_->setElapsedText(QString::fromStdString(controller_.elapsedText()));
    panel_->setDurationText(QString::fromStdString(controller_.durationText()));
    panel_->refresh();
}

void ZAVTimelineSessionBridge::timelineChanged() {
    if (panel_) panel_->timelineChanged();
}

void ZAVTimelineSessionBridge::elapsedTextChanged(const std::string& text) {
    if (panel_) panel_->setElapsedText(QString::fromStdString(text));
}

void ZAVTimelineSessionBridge::durationTextChanged(const std::string& text) {
    if (panel_) panel_->setDurationText(QString::fromStdString(text));
}

void ZAVTimelineSessionBridge::segmentPanelChanged(const ZAVSegmentPanelState&) {
    if (panel_) panel_->refresh();
}

void ZAVTimelineSessionBridge::segmentAddButtonsEnabled(bool enabled) {
    if (panel_) panel_->setAddButtonsAllowed(enabled);
}

void ZAVTimelineSessionBridge::timeControlsChanged() {
    if (panel_) panel_->refresh();
}

void ZAVTimelineSessionBridge::playingStatusChanged(bool) {
    if (panel_) panel_->refresh();
}
