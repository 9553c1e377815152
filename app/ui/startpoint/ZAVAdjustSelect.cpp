/*
 * Lets the user pick one of four search widths and passes the chosen row to the delegate. The row
 * number ties everything together: it is the radio button's id, the index of its caption and the
 * input of optionForRow. The row of the last start is kept in a static shared by all dialogs,
 * which Start writes and Cancel reads back.
 */
#include "ZAVAdjustSelect.h"

#include "app/resources/ZAVLocalization.h"

#include <QButtonGroup>
#include <QDialogButtonBox>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

namespace {

QString text(const char* key) { return ZAVLocalization::localizedString(QString::fromLatin1(key)); }

// Returns a reference, so callers both read and assign the shared row through it.
int& sharedLastRow() {
    static int row = 1;  // main thread only
    return row;
}

}  // namespace

ZAVAdjustOption ZAVAdjustSelect::optionForRow(int row, float longestDurationSeconds) {
    switch (row) {
    case 0: return {0.0f, false};
    case 1: return {60.0f, true};
    case 2: return {300.0f, true};
    // Row 3 and any row outside 0 to 2 get the longest duration as their width.
    default: return {longestDurationSeconds, true};
    }
}

int ZAVAdjustSelect::lastRowSelected() { return sharedLastRow(); }

ZAVAdjustSelect::ZAVAdjustSelect(QWidget* parent) : QDialog(parent), group_(new QButtonGroup(this)) {
    setWindowTitle(text("EDITDIALOG_BUTTON_PLAYBACKPOINT"));
    setModal(true);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(20, 18, 20, 16);
    column->setSpacing(10);
    auto* title = new QLabel(text("PLAYPOSITIONDIALOG_TITLE"), this);
    QFont f = title->font();
    f.setBold(true);
    f.setPointSizeF(f.pointSizeF() * 1.2);
    title->setFont(f);
    column->addWidget(title);
    auto* description = new QLabel(text("PLAYPOSITIONDIALOG_DESCRIPTION"), this);
    description->setWordWrap(true);
    column->addWidget(description);
    auto* box = new QGroupBox(text("PLAYPOSITIONDIALOG_RADIO_TITLE"), this);
    auto* options = new QVBoxLayout(box);
    // The order must match the cases in optionForRow, since the array index becomes the row.
    const char* keys[] = {"PLAYPOSITIONDIALOG_RADIO_0", "PLAYPOSITIONDIALOG_RADIO_1MIN",
                          "PLAYPOSITIONDIALOG_RADIO_5MIN", "PLAYPOSITIONDIALOG_RADIO_ALL"};
    for (int i = 0; i < 4; ++i) {
        rows_[i] = new QRadioButton(text(keys[i]), box);
        rows_[i]->setAccessibleName(rows_[i]->text());
        group_->addButton(rows_[i], i);
        options->addWidget(rows_[i]);
    }
    column->addWidget(box);
    auto* buttons = new QDialogButtonBox(this);
    start_ = buttons->addButton(text("PLAYPOSITIONDIALOG_RADIO_START"), QDialogButtonBox::AcceptRole);
    cancel_ = buttons->addButton(text("CANCEL_BTN"), QDialogButtonBox::RejectRole);
    start_->setAccessibleName(start_->text());
    cancel_->setAccessibleName(cancel_->text());
    start_->setDefault(true);
    column->addWidget(buttons);
    connect(start_, &QPushButton::clicked, this, &ZAVAdjustSelect::startAdjust);
    connect(cancel_, &QPushButton::clicked, this, &ZAVAdjustSelect::cancelAdjust);
    // Each new dialog puts the shared row back to 1, so cancelling before any start returns to row
    // 1.
    sharedLastRow() = 1;
    selectRow(1);
    setMinimumWidth(340);
}

// checkedId() is -1 when no button is checked; that is reported as row 0.
int ZAVAdjustSelect::selectedRow() const { return std::max(0, group_->checkedId()); }

// Out-of-range rows are clamped to protect the array access: -1 selects row 0 and 7 selects row 3.
void ZAVAdjustSelect::selectRow(int row) { rows_[std::clamp(row, 0, 3)]->setChecked(true); }

void ZAVAdjustSelect::startAdjust() {
    const int row = selectedRow();
    // Stored before the delegate call, so lastRowSelected() already returns the new row while the
    // run is being started.
    sharedLastRow() = row;
    // The run starts before the dialog closes; its progress window then stays up on its own.
    if (delegate_) delegate_->startAdjustcall(row);
    accept();
}

// If the last start used row 2 and the user has since picked row 3, this checks row 2 again before
// closing. Escape goes straight to reject() and skips that step.
void ZAVAdjustSelect::cancelAdjust() {
    selectRow(sharedLastRow());
    reject();
}
