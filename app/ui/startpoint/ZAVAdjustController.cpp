/*
 * Shows the progress of a run and guards its window against being closed by accident. The cancel
 * button and the window's close control both end in closeEvent, which asks the user, while
 * closeWithoutAsking sets a flag that skips the question. Only a confirmed question sets the
 * cancelled flag and emits the signal; a quiet close does neither.
 */
#include "ZAVAdjustController.h"

#include "app/ZAVUtility.h"
#include "app/resources/ZAVLocalization.h"
#include "app/ui/common/ZAVUiText.h"

#include <QCloseEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

QString text(const char* key) { return ZAVLocalization::localizedString(QString::fromLatin1(key)); }

}  // namespace

ZAVAdjustController::ZAVAdjustController(QWidget* parent) : QWidget(parent, Qt::Dialog) {
    setWindowTitle(text("EDITDIALOG_BUTTON_PLAYBACKPOINT"));
    setAccessibleName(windowTitle());
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(20, 18, 20, 16);
    message_ = new QLabel(text("PLAYPOSITIONDIALOG_PROGRESS"), this);
    column->addWidget(message_);
    auto* row = new QHBoxLayout;
    bar_ = new QProgressBar(this);
    bar_->setTextVisible(false);
    bar_->setAccessibleName(message_->text());
    percent_ = new QLabel(this);
    percent_->setAccessibleName(ZAVUiText::text("PLAYPOSITIONDIALOG_PERCENT"));
    percent_->setMinimumWidth(40);
    percent_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    row->addWidget(bar_, 1);
    row->addWidget(percent_);
    column->addLayout(row);
    cancel_ = new QPushButton(text("CANCEL_BTN"), this);
    cancel_->setAccessibleName(cancel_->text());
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(cancel_);
    column->addLayout(buttons);
    connect(cancel_, &QPushButton::clicked, this, &ZAVAdjustController::cancelAdjustprocess);
    setMinimumWidth(380);
}

void ZAVAdjustController::showMatchingSoundProgress() {
    cancelled_ = false;
    // A thousand steps let the bar move in tenths of a percent, finer than the whole percentages
    // in the label.
    bar_->setRange(0, 1000);
    bar_->setValue(0);
    percent_->clear();
    show();
    raise();
    activateWindow();
}

// Both values are cut, not rounded: 0.625 sets the bar to 625 and the text to 62%. Values above 1
// show as 100%.
void ZAVAdjustController::updateProgress(float p) {
    const float v = std::min(p, 1.0f);
    bar_->setValue(static_cast<int>(v * 1000.0f));
    percent_->setText(QStringLiteral("%1%").arg(static_cast<int>(v * 100.0f)));
}

// Nothing is cancelled yet at this point; closeEvent decides after the user has answered.
void ZAVAdjustController::cancelAdjustprocess() { close(); }

void ZAVAdjustController::closeWithoutAsking() {
    // Must be set before close(), which runs closeEvent before it returns. It is not cleared
    // again, so later closes of this window skip the question too.
    closingQuietly_ = true;
    close();
}

void ZAVAdjustController::closeEvent(QCloseEvent* event) {
    if (closingQuietly_) {
        event->accept();
        return;
    }
    // exec() below runs a nested event loop, so another close request can arrive while the
    // question is open; it must not open a second one.
    if (alert_) {  // already asking
        event->ignore();
        return;
    }
    QMessageBox box(QMessageBox::Question, QString::fromStdString(ZAVUtility::getApplicationName()),
                    QString::fromStdString(ZAVUtility::getApplicationName()), QMessageBox::NoButton, this);
    box.setInformativeText(text("MESSAGE_CANCEL_SOUND_MATCHING"));
    box.setStyleSheet(QStringLiteral("QLabel#qt_msgbox_informativelabel { min-width: 200px; }"));
    QPushButton* yes = box.addButton(text("YES_BTN"), QMessageBox::YesRole);
    QPushButton* no = box.addButton(text("NO_BTN"), QMessageBox::NoRole);
    yes->setAccessibleName(yes->text());
    no->setAccessibleName(no->text());
    box.setDefaultButton(yes);
    // Escape counts as No and keeps the run going, while Enter takes the default, Yes.
    box.setEscapeButton(no);
    // The box lives on the stack, so the pointer is valid only during exec() and is reset right
    // after it.
    alert_ = &box;
    box.exec();
    alert_ = nullptr;
    if (box.clickedButton() != yes) {
        event->ignore();
        return;
    }
    // Set before the signal, so that slots already see isCancelled() return true.
    cancelled_ = true;
    event->accept();
    emit cancelled();
}
