/*
 * Lays out a caption, a fixed description and an initially hidden grey label, which
 * setNoGPSReasons() fills and shows.
 */
#include "ZAVOneMoviePanel.h"

#include "app/ui/common/ZAVUiStyle.h"
#include "app/ui/common/ZAVUiText.h"

#include <QLabel>
#include <QVBoxLayout>

ZAVOneMoviePanel::ZAVOneMoviePanel(QWidget* parent) : QWidget(parent) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(12, 14, 12, 12);
    column->setSpacing(10);
    column->addWidget(ZAVUiStyle::panelCaption(ZAVUiText::text("ONE_MOVIE_GPS_CPT"), this));
    description_ = new QLabel(ZAVUiText::text("EDITDIALOG_DESCRIPTIONABOUTVIDEOWITHTRACKINGINFO"), this);
    description_->setWordWrap(true);
    description_->setAccessibleName(description_->text());
    column->addWidget(description_);
    reasons_ = new QLabel(this);
    reasons_->setWordWrap(true);
    QPalette grey = reasons_->palette();
    // Only this label's own palette copy changes, so the description keeps the normal text colour.
    grey.setColor(QPalette::WindowText, QColor(170, 174, 182));
    reasons_->setPalette(grey);
    reasons_->hide();
    column->addWidget(reasons_);
    // Takes up the spare height, keeping the texts at the top.
    column->addStretch(1);
}

void ZAVOneMoviePanel::setNoGPSReasons(const QString& text) {
    reasons_->setText(text);
    reasons_->setAccessibleName(text);
    // Hidden, the label takes no room in the column.
    reasons_->setVisible(!text.isEmpty());
}
