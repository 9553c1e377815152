/*
 * Shows how far an export has come and turns each way of leaving the window into one cancel
 * question. The cancel button, closeEvent() and reject() all lead to cancelExportClicked(), which
 * calls the owner's handler after a yes. Two flags hold the state: cancelling_ stops the question
 * from being asked again, and finished_ lets the window close. The owner must call finish() when
 * the export ends, after a cancel as well, because nothing else here closes the window.
 */
#include "ZAVExportProgressWindow.h"

#include "app/ui/common/ZAVUiArtwork.h"
#include "app/ui/common/ZAVUiText.h"
#include "app/ui/launch/ZAVAlerts.h"

#include <QCloseEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>

// CustomizeWindowHint drops the default title bar buttons, so only the title and the close button
// named here are asked for.
ZAVExportProgressWindow::ZAVExportProgressWindow(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint) {
    setWindowTitle(ZAVUiText::applicationName());
    setObjectName(QStringLiteral("exportProgressWindow"));
    setAccessibleName(ZAVUiText::text("SAVING_PRG"));
    setModal(true);

    auto* icon = new QLabel(this);
    icon->setPixmap(
        ZAVUiArtwork::icon(ZAVUiArtwork::Picture::Export, palette().color(QPalette::WindowText)).pixmap(40, 40));
    icon->setFixedSize(40, 40);
    savingText_ = new QLabel(ZAVUiText::text("SAVING_PRG"), this);
    QFont bold = savingText_->font();
    bold.setBold(true);
    bold.setPointSizeF(bold.pointSizeF() * 1.1);
    savingText_->setFont(bold);
    bar_ = new QProgressBar(this);
    bar_->setRange(0, 100);
    bar_->setValue(0);
    bar_->setTextVisible(false);
    bar_->setMinimumWidth(360);
    ZAVUiText::nameControl(bar_, "SAVING_PRG");
    percentText_ = new QLabel(QStringLiteral("0%"), this);
    percentText_->setAlignment(Qt::AlignCenter);
    percentText_->setObjectName(QStringLiteral("exportPercent"));
    destinationText_ = new QLabel(this);
    destinationText_->setWordWrap(true);
    destinationText_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    QFont small = destinationText_->font();
    small.setPointSizeF(small.pointSizeF() * 0.92);
    destinationText_->setFont(small);
    QPalette dim = destinationText_->palette();
    // A label paints its text with the WindowText role, so giving that role the placeholder colour
    // dims the destination on this label alone.
    dim.setColor(QPalette::WindowText, dim.color(QPalette::PlaceholderText));
    destinationText_->setPalette(dim);
    cancelButton_ = new QPushButton(ZAVUiText::text("CANCEL_BTN"), this);
    cancelButton_->setMinimumWidth(80);
    // Without this, Enter in the dialog would press the button and bring up the cancel question.
    cancelButton_->setAutoDefault(false);
    ZAVUiText::nameControl(cancelButton_, "CANCEL_BTN");
    connect(cancelButton_, &QPushButton::clicked, this, [this] { cancelExportClicked(); });

    auto* barRow = new QHBoxLayout;
    barRow->addWidget(bar_, 1);
    barRow->addWidget(percentText_);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(cancelButton_);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(8);
    texts->addWidget(savingText_);
    texts->addLayout(barRow);
    texts->addWidget(destinationText_);
    texts->addSpacing(4);
    texts->addLayout(buttons);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(20, 18, 20, 16);
    row->setSpacing(16);
    row->addWidget(icon, 0, Qt::AlignTop);
    row->addLayout(texts, 1);
    // Reserves room for the longest text, so the bar beside it does not shrink as "0%" grows to
    // "100%".
    percentText_->setMinimumWidth(percentText_->fontMetrics().horizontalAdvance(QStringLiteral("100%")) + 6);
    resize(sizeHint().expandedTo(QSize(480, 0)));
}

void ZAVExportProgressWindow::setSavingDstStr(const QString& text) {
    destinationText_->setText(text);
    destinationText_->setAccessibleName(text);
    // The text wraps, so a longer destination can need more height.
    adjustSize();
}

void ZAVExportProgressWindow::setProgress(int percent) {
    percent = std::clamp(percent, 0, 100);
    // Progress that arrives late is dropped: after 40 a 35 changes nothing, while 130 has already
    // been clamped to 100. The bar's own value is the memory for this, so a window serves one
    // export.
    if (percent < bar_->value()) return;
    bar_->setValue(percent);
    percentText_->setText(QStringLiteral("%1%").arg(percent));
}

int ZAVExportProgressWindow::progress() const { return bar_->value(); }

void ZAVExportProgressWindow::cancelExportClicked() {
    if (cancelling_ || finished_) return;
    if (!ZAVAlerts::askYesNo(this, ZAVUiText::text("CONFIRM_ABORT_EXPORT_MSG"))) return;
    if (finished_) return;  // it ended while the question was up
    // Set before the handler runs, so isCancelling() is already true for code called from it. The
    // disabled button shows that the request was taken.
    cancelling_ = true;
    cancelButton_->setEnabled(false);
    if (cancelRequested_) cancelRequested_();
}

void ZAVExportProgressWindow::finish() {
    // Must come before done(): a close event that arrives during closing is then accepted instead
    // of asking the cancel question.
    finished_ = true;
    done(QDialog::Accepted);
}

void ZAVExportProgressWindow::closeEvent(QCloseEvent* event) {
    if (finished_) {
        event->accept();
        return;
    }
    // Ignoring the event keeps the window open, whatever the answer to the question is.
    event->ignore();
    cancelExportClicked();
}

// The base reject() is not called, so Escape cannot hide the window by itself.
void ZAVExportProgressWindow::reject() {
    // Escape: the same question as the cancel button; the window stays until the export has stopped.
    if (!finished_) cancelExportClicked();
}
