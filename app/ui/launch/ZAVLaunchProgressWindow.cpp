/*
 * Shows the progress of one of two waiting steps, with the kind given at construction choosing the
 * caption, title and object name. The owner calls showProgress() to start from zero and then
 * updateProgress() with fractions. The bar itself holds the only copy of the progress, in
 * thousandths.
 */
#include "ZAVLaunchProgressWindow.h"

#include "app/ui/common/ZAVUiArtwork.h"
#include "app/ui/common/ZAVUiText.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

// CustomizeWindowHint with only the title hint asks for a title bar without buttons.
ZAVLaunchProgressWindow::ZAVLaunchProgressWindow(Kind kind, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint), kind_(kind) {
    const char* key = kind == Kind::Extraction ? "LAUNCHDIALOG_WAITFORLAUNCH" : "SOUND_MATCHING_PRG";
    // Titled by what it waits for, so the window list tells it from the main window.
    setWindowTitle(ZAVUiText::text(key));
    setObjectName(kind == Kind::Extraction ? QStringLiteral("extractionWindow")
                                           : QStringLiteral("soundMatchingWindow"));
    setAccessibleName(ZAVUiText::text(key));

    auto* icon = new QLabel(this);
    icon->setPixmap(QPixmap::fromImage(ZAVUiArtwork::applicationIcon(48)));
    icon->setFixedSize(48, 48);
    caption_ = new QLabel(ZAVUiText::text(key), this);
    QFont font = caption_->font();
    font.setPointSizeF(font.pointSizeF() * 1.1);
    font.setBold(true);
    caption_->setFont(font);
    bar_ = new QProgressBar(this);
    bar_->setRange(0, 1000);
    bar_->setValue(0);
    bar_->setTextVisible(false);
    bar_->setMinimumWidth(320);
    ZAVUiText::nameControlText(bar_, ZAVUiText::text(key));

    auto* texts = new QVBoxLayout;
    texts->addWidget(caption_);
    texts->addWidget(bar_);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(20, 18, 20, 18);
    row->setSpacing(16);
    row->addWidget(icon, 0, Qt::AlignTop);
    row->addLayout(texts, 1);
    // Fixed at the layout's own height and at least 440 wide, so the user cannot resize it.
    setFixedSize(sizeHint().expandedTo(QSize(440, 0)));
}

void ZAVLaunchProgressWindow::showProgress() {
    // Reset before show(), so a window used again does not appear with its last value.
    bar_->setValue(0);
    show();
    raise();
    activateWindow();
}

void ZAVLaunchProgressWindow::updateProgress(double fraction) {
    // Clamped before scaling and rounded to the nearest step: 0.2567 becomes 257 and 1.3 becomes
    // 1000.
    bar_->setValue(static_cast<int>(std::lround(std::clamp(fraction, 0.0, 1.0) * 1000)));
}

// Read back from the bar, so it is the rounded value: 0.257 after an update with 0.2567.
double ZAVLaunchProgressWindow::shownFraction() const { return bar_->value() / 1000.0; }
