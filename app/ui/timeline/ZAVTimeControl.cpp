/*
 * Shows a time as four line edits and passes finished edits to the model. An edit leaves here as
 * raw text with its field's index, 0 for hours to 3 for frames. After that every field is read
 * back, so the screen ends up with what the model holds, not with what was typed.
 */
#include "ZAVTimeControl.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QVBoxLayout>

#include "ZAVButton.h"
#include "ZAVLocalization.h"
#include "ZAVTimelineArtwork.h"

namespace {
// Indexed by the field's tag, so the order must match the tags the model is called with.
const char* const kFieldKeys[4] = {"EDITDIALOG_TIME_HOURS", "EDITDIALOG_TIME_MINUTES", "EDITDIALOG_TIME_SECONDS",
                                   "EDITDIALOG_TIME_FRAMES"};
}

ZAVTimeControl::ZAVTimeControl(ZAVTimeControlModel& model, const QString& title, QWidget* parent)
    : QWidget(parent), model_(model), title_(new QLabel(title, this)) {
    setAccessibleName(title);
    QFont captionFont = font();
    captionFont.setPointSizeF(7.5);
    title_->setFont(captionFont);
    title_->setAlignment(Qt::AlignCenter);

    auto* row = new QHBoxLayout;
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    QFont fieldFont = font();
    fieldFont.setPointSizeF(10);
    fieldFont.setStyleHint(QFont::Monospace);
    fieldFont.setFamily("monospace");
    for (int tag = 0; tag < 4; ++tag) {
        if (tag > 0) {
            auto* colon = new QLabel(":", this);
            colon->setFont(fieldFont);
            colon->setObjectName("seperation");
            row->addWidget(colon);
        }
        auto* f = new QLineEdit(this);
        f->setObjectName(QStringLiteral("timeField%1").arg(tag));
        f->setFont(fieldFont);
        f->setFrame(false);
        f->setAlignment(Qt::AlignCenter);
        // Room for a stray character after the two digits: "12x" is read as 12, not refused while typing.
        f->setMaxLength(3);
        f->setFixedWidth(QFontMetrics(fieldFont).horizontalAdvance("000") + 2);
        f->setAccessibleName(title + " " + ZAVLocalization::localizedString(kFieldKeys[tag]));
        connect(f, &QLineEdit::editingFinished, this, [this, tag] { endEditing(tag); });
        f->installEventFilter(this);
        fields_[static_cast<size_t>(tag)] = f;
        row->addWidget(f);
    }
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(6, 3, 6, 4);
    column->setSpacing(1);
    column->addWidget(title_);
    auto* centred = new QHBoxLayout;
    centred->addStretch(1);
    centred->addLayout(row);
    centred->addStretch(1);
    column->addLayout(centred);
    // Comes last because it writes through all four entries of fields_, which are null until the
    // loop has filled them.
    refresh();
}

QString ZAVTimeControl::title() const { return title_->text(); }

void ZAVTimeControl::endEditing(int tag) {
    QLineEdit* f = field(tag);
    // A field made read-only while it has the focus still reports the end of editing when it loses
    // it; that report is dropped here.
    if (f->isReadOnly()) return;
    model_.controlTextDidEndEditing(tag, f->text().toStdString());
    refresh();
    emit editingEnded();
}

void ZAVTimeControl::refresh() {
    const bool enabled = model_.isEdit();
    const QColor text = enabled ? QColor(Qt::white) : ZAVButton::disabledTitleColour();
    for (int tag = 0; tag < 4; ++tag) {
        QLineEdit* f = field(tag);
        const QString shown = QString::fromStdString(model_.fieldText(tag));
        // setText moves the cursor to the end and clears the selection and undo history, so a
        // field that already shows the right text is left alone.
        if (f->text() != shown) f->setText(shown);
        f->setReadOnly(!enabled);
        f->setFocusPolicy(enabled ? Qt::StrongFocus : Qt::NoFocus);
        QPalette pal = f->palette();
        pal.setColor(QPalette::Text, text);
        pal.setColor(QPalette::Base, ZAVTimelineArtwork::grooveColour());
        f->setPalette(pal);
    }
    QPalette captionPalette = title_->palette();
    captionPalette.setColor(QPalette::WindowText, text);
    title_->setPalette(captionPalette);
    // The colons have no member of their own; they are found by the object name given in the
    // constructor, so the two spellings must stay equal.
    for (QLabel* colon : findChildren<QLabel*>("seperation")) colon->setPalette(captionPalette);
}

bool ZAVTimeControl::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) {
        // setText raises no editingFinished, so the model hears nothing of the abandoned entry.
        // Returning true keeps the key from the field and its parents.
        for (int tag = 0; tag < 4; ++tag) field(tag)->setText(QString::fromStdString(model_.fieldText(tag)));
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

void ZAVTimeControl::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), ZAVTimelineArtwork::grooveColour());
    p.setPen(ZAVButton::borderColour());
    // Half a point in, the one-point pen stays inside the widget: at 118 by 40 the frame runs from
    // 0.5 to 117.5 and from 0.5 to 39.5.
    p.drawRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5));
}
