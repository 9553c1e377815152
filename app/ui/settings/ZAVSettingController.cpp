/*
 * Builds a modal dialog whose controls are loaded from the settings store, compared with a
 * remembered copy and written back by Apply or OK. The constructor leaves the radio groups
 * unchecked, so prepareWindow() has to run before the window is shown. Changes to the controls go
 * to changeSettingValue(), which compares them with the saved fields to switch Apply.
 * saveSetting() renews those fields and the store before applySetting() is emitted. The page list
 * and the content stack share one index order, which selectPage() keeps in step.
 */
#include "ZAVSettingController.h"

#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QSettings>
#include <QStackedWidget>
#include <QVBoxLayout>
#include <cmath>
#include <iterator>

#include "ZAVLocalization.h"
#include "ZAVUtility.h"

namespace {

QString tr_(const char* key) { return ZAVLocalization::localizedString(QString::fromLatin1(key)); }

// Export choices in row order (= the stored value).
QStringList exportCaptions() {
    const QString avc = tr_("MPEG4_AVC_TYPE");
    return {QStringLiteral("%1 1920 x 1080 50p/60p 25Mbps").arg(avc),
            QStringLiteral("%1 1920 x 1080 25p/30p 14Mbps").arg(avc),
            QStringLiteral("%1 1280 x 720 25p/30p 2.25Mbps").arg(avc)};
}

// Builds one page of exclusive radio buttons. The caller owns the group and reads the choice back
// through it, so the page itself keeps no state.
QWidget* choicePage(const QString& caption, QButtonGroup* group, const QStringList& choices, QWidget* parent) {
    auto* page = new QWidget(parent);
    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(20, 16, 20, 16);
    auto* title = new QLabel(caption, page);
    QFont f = title->font();
    f.setBold(true);
    f.setPointSizeF(f.pointSizeF() + 1);
    title->setFont(f);
    layout->addWidget(title);
    auto* box = new QFrame(page);
    box->setObjectName("choiceBox");
    box->setFrameShape(QFrame::StyledPanel);
    auto* boxLayout = new QVBoxLayout(box);
    boxLayout->setContentsMargins(14, 12, 14, 12);
    boxLayout->setSpacing(10);
    for (int row = 0; row < choices.size(); ++row) {
        auto* radio = new QRadioButton(choices[row], box);
        radio->setAccessibleName(choices[row]);
        // The button's id is its row, so checkedId() gives the row directly. For the export group
        // that number is also what gets stored, so reordering the captions would change the
        // meaning of saved settings.
        group->addButton(radio, row);
        boxLayout->addWidget(radio);
    }
    layout->addWidget(box);
    layout->addStretch(1);
    return page;
}

QLabel* pageTitle(const QString& caption, QWidget* parent) {
    auto* title = new QLabel(caption, parent);
    QFont f = title->font();
    f.setBold(true);
    f.setPointSizeF(f.pointSizeF() + 1);
    title->setFont(f);
    return title;
}

// The proxies' page: on or off, and how much disk space they may take.
QWidget* previewPage(QCheckBox*& on, QComboBox*& limit, QWidget* parent) {
    auto* page = new QWidget(parent);
    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(20, 16, 20, 16);
    layout->addWidget(pageTitle(tr_("UI_SETTINGDIALOG_PREVIEW"), page));
    auto* box = new QFrame(page);
    box->setObjectName("choiceBox");
    box->setFrameShape(QFrame::StyledPanel);
    auto* boxLayout = new QVBoxLayout(box);
    boxLayout->setContentsMargins(14, 12, 14, 12);
    boxLayout->setSpacing(10);
    // The two controls are handed back through the reference parameters, because the constructor
    // connects them and prepareWindow() fills them.
    on = new QCheckBox(tr_("UI_SETTINGDIALOG_PROXY_ON"), box);
    on->setAccessibleName(on->text());
    boxLayout->addWidget(on);
    auto* note = new QLabel(tr_("UI_SETTINGDIALOG_PROXY_NOTE"), box);
    note->setWordWrap(true);
    note->setForegroundRole(QPalette::PlaceholderText);
    note->setContentsMargins(24, 0, 0, 0);
    boxLayout->addWidget(note);
    auto* row = new QHBoxLayout;
    row->setContentsMargins(24, 4, 0, 0);
    auto* caption = new QLabel(tr_("UI_SETTINGDIALOG_PROXY_LIMIT"), box);
    limit = new QComboBox(box);
    // Items follow the array's order, so the combo box's index can be used directly in
    // kProxyLimitsGiB.
    for (int gib : ZAVSettingController::kProxyLimitsGiB) limit->addItem(QStringLiteral("%1 GB").arg(gib));
    limit->setAccessibleName(caption->text());
    caption->setBuddy(limit);
    row->addWidget(caption);
    row->addWidget(limit);
    row->addStretch(1);
    boxLayout->addLayout(row);
    // toggled fires only on a change, so this link doesn't set the starting state; prepareWindow()
    // does.
    QObject::connect(on, &QCheckBox::toggled, limit, &QWidget::setEnabled);
    layout->addWidget(box);
    layout->addStretch(1);
    return page;
}

}  // namespace

ZAVSettingController::ZAVSettingController(QWidget* parent)
    : QDialog(parent), pages_(new QListWidget(this)), content_(new QStackedWidget(this)),
      speedGroup_(new QButtonGroup(this)), exportGroup_(new QButtonGroup(this)) {
    setObjectName("ZAVSettingController");
    setWindowTitle(tr_("UI_EDITDIALOG_BUTTON_SETTINGS"));
    setAccessibleName(windowTitle());
    setModal(true);

    // The page list: the header entries, export first.
    pages_->setAccessibleName(tr_("UI_EDITDIALOG_BUTTON_SETTINGS"));
    pages_->setFixedWidth(170);
    pages_->setFrameShape(QFrame::NoFrame);
    pages_->setSpacing(2);
    for (const auto& [key, id] :
         {std::pair{"UI_SETTINGDIALOG_SAVEFORMAT", kExportPage}, std::pair{"UI_SETTINGDIALOG_SPEEDFORMAT", kSpeedPage},
          std::pair{"UI_SETTINGDIALOG_PREVIEW", kPreviewPage}}) {
        auto* item = new QListWidgetItem(tr_(key), pages_);
        // The selection handler reads this identifier back and passes it to selectPage().
        item->setData(Qt::UserRole, QString::fromLatin1(id));
        item->setSizeHint(QSize(160, 30));
        // Both entries are group headers of the list, drawn as such.
        QFont header = item->font();
        header.setBold(true);
        item->setFont(header);
    }

    // Pages are added in the order of the list entries: 0 export, 1 speed, 2 preview. selectPage()
    // and currentPage() have these numbers written in, so a new page means changing all of them
    // together.
    content_->addWidget(choicePage(tr_("UI_SETTINGDIALOG_SAVEFORMAT"), exportGroup_, exportCaptions(), content_));
    content_->addWidget(choicePage(tr_("UI_SETTINGDIALOG_SPEEDFORMAT"), speedGroup_,
                                   {tr_("UI_SETTINGDIALOG_SPEEDFORMAT_KMPH"), tr_("UI_SETTINGDIALOG_SPEEDFORMAT_MPH")},
                                   content_));
    // Gives proxyOn_ and proxyLimit_ their values; they have none before this, so it must come
    // ahead of the connects below.
    content_->addWidget(previewPage(proxyOn_, proxyLimit_, content_));

    // The box arranges the buttons by role in the platform's order, not in the order they are
    // added. Its own accepted and rejected signals are not connected; each button's clicked signal
    // is used instead, so OK can save before it closes.
    auto* buttons = new QDialogButtonBox(this);
    apply_ = buttons->addButton(tr_("APPLY"), QDialogButtonBox::ApplyRole);
    cancel_ = buttons->addButton(tr_("CANCEL_BTN"), QDialogButtonBox::RejectRole);
    ok_ = buttons->addButton(tr_("OK_BTN"), QDialogButtonBox::AcceptRole);
    for (QPushButton* b : {apply_, cancel_, ok_}) {
        b->setAccessibleName(b->text());
        // Inside a dialog push buttons are auto-default, and a focused one would take over as the
        // default. With that off, OK remains the one Enter presses.
        b->setAutoDefault(false);
        b->setMinimumWidth(84);
    }
    ok_->setDefault(true);

    auto* separator = new QFrame(this);
    separator->setFrameShape(QFrame::VLine);
    separator->setFrameShadow(QFrame::Sunken);
    auto* body = new QHBoxLayout;
    body->setContentsMargins(0, 0, 0, 0);
    body->setSpacing(0);
    body->addWidget(pages_);
    body->addWidget(separator);
    body->addWidget(content_, 1);
    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(12, 12, 12, 12);
    root->addLayout(body, 1);
    root->addWidget(buttons);
    resize(560, 300);

    connect(pages_, &QListWidget::itemSelectionChanged, this, [this] {
        const auto selected = pages_->selectedItems();
        // The selection may also be empty, in which case the shown page stays.
        if (selected.size() == 1) selectPage(selected.first()->data(Qt::UserRole).toString());
    });
    // A switch of rows is reported twice, for the old button going off and the new one going on.
    // Acting on the second is enough.
    connect(speedGroup_, &QButtonGroup::idToggled, this, [this](int, bool on) {
        if (on) changeSettingValue();
    });
    connect(exportGroup_, &QButtonGroup::idToggled, this, [this](int, bool on) {
        if (on) changeSettingValue();
    });
    connect(proxyOn_, &QCheckBox::toggled, this, [this] { changeSettingValue(); });
    connect(proxyLimit_, &QComboBox::currentIndexChanged, this, [this] { changeSettingValue(); });
    connect(apply_, &QPushButton::clicked, this, &ZAVSettingController::applyBtnClicked);
    connect(ok_, &QPushButton::clicked, this, &ZAVSettingController::OKButtonClicked);
    connect(cancel_, &QPushButton::clicked, this, &ZAVSettingController::cancelBtnClicked);

    setTabOrder(pages_, exportChoice(0));
    pages_->setCurrentRow(0);
    selectPage(kExportPage);
}

// Null for a row the group has no button for, so a caller that dereferences the result needs a
// valid row.
QRadioButton* ZAVSettingController::speedChoice(int row) const {
    return qobject_cast<QRadioButton*>(speedGroup_->button(row));
}

QRadioButton* ZAVSettingController::exportChoice(int row) const {
    return qobject_cast<QRadioButton*>(exportGroup_->button(row));
}

// checkedId() is -1 while nothing is checked, as before the first prepareWindow(); that reads as
// row 0.
int ZAVSettingController::speedRow() const { return std::max(0, speedGroup_->checkedId()); }
int ZAVSettingController::exportRow() const { return std::max(0, exportGroup_->checkedId()); }

bool ZAVSettingController::proxiesOn() const { return proxyOn_->isChecked(); }
int ZAVSettingController::proxyLimitRow() const { return std::max(0, proxyLimit_->currentIndex()); }

QString ZAVSettingController::currentPage() const {
    switch (content_->currentIndex()) {
    case 1: return QString::fromLatin1(kSpeedPage);
    case 2: return QString::fromLatin1(kPreviewPage);
    default: return QString::fromLatin1(kExportPage);
    }
}

// An unknown identifier shows the export page. Moving the list's row calls back in here through
// the selection signal with the same identifier, and it ends there because the selection no longer
// changes.
void ZAVSettingController::selectPage(const QString& identifier) {
    const int index = identifier == QLatin1String(kSpeedPage) ? 1 : identifier == QLatin1String(kPreviewPage) ? 2 : 0;
    content_->setCurrentIndex(index);
    if (pages_->currentRow() != index) pages_->setCurrentRow(index);
}

void ZAVSettingController::prepareWindow() {
    apply_->setEnabled(false);
    // The stored flag runs opposite to the row: true means kilometres, which is row 0.
    // saveSetting() turns it round again.
    const int speed = ZAVUtility::getcurrentSpeedSetting() ? 0 : 1;
    const int exportRow = ZAVUtility::getExportSetting();
    // Rows are set before they are remembered as saved, so the toggles they cause leave Apply off.
    auto stored = ZAVUtility::settings();
    const bool proxyOn = stored->value("ZAVProxyEnabled", true).toBool();
    // The stored cap's row: the offered cap nearest to it (10 GB when unset).
    const double gib = stored->value("ZAVProxyCacheLimitBytes", 10.0 * (1 << 30)).toDouble() / (1 << 30);
    // Starts at row 0 and moves on only for a strictly smaller distance, so a tie keeps the
    // smaller cap. A stored 7 GiB is 5, 2 and 3 away from 2, 5 and 10, giving row 1; 7.5 GiB is
    // 2.5 away from both 5 and 10 and also gives row 1.
    int limitRow = 0;
    for (int row = 0; row < static_cast<int>(std::size(kProxyLimitsGiB)); ++row) {
        if (std::abs(kProxyLimitsGiB[row] - gib) < std::abs(kProxyLimitsGiB[limitRow] - gib)) limitRow = row;
    }
    // The saved fields are filled before the controls are set. Each control that changes below
    // calls changeSettingValue() while later ones may still hold old values, so Apply can come on
    // in passing.
    savedSpeedRow_ = speed;
    savedExportRow_ = exportRow;
    savedProxyOn_ = proxyOn;
    savedProxyLimitRow_ = limitRow;
    speedChoice(speed)->setChecked(true);
    exportChoice(exportRow)->setChecked(true);
    proxyOn_->setChecked(proxyOn);
    proxyLimit_->setCurrentIndex(limitRow);
    // Needed for a box that was already unchecked: setChecked(false) then emits nothing, and the
    // combo box would stay enabled.
    proxyLimit_->setEnabled(proxyOn);
    // Ends the loading with Apply off, whatever the signals above did to it.
    apply_->setEnabled(false);
    pages_->setCurrentRow(0);
    selectPage(kExportPage);
    // Centres over the parent's top-level window, or on the primary screen without a parent; with
    // no screen the position is left alone. For a parent frame of 1200 x 800 at (0, 0) the centres
    // are (599, 399) and (279, 149) for a 560 x 300 dialog, so it moves to (320, 250).
    if (QScreen* screen = parentWidget() ? parentWidget()->screen() : QGuiApplication::primaryScreen()) {
        QRect area = parentWidget() ? parentWidget()->window()->frameGeometry() : screen->availableGeometry();
        move(area.center() - rect().center());
    }
}

// The dialog object can be shown again and again, so each run reloads the stored choices first.
// That drops whatever an earlier Cancel left in the controls.
void ZAVSettingController::showWindow() {
    prepareWindow();
    exec();
}

// Compares values instead of noting that something was touched: with row 2 saved, picking row 3
// enables Apply and going back to row 2 disables it.
void ZAVSettingController::changeSettingValue() {
    apply_->setEnabled(speedRow() != savedSpeedRow_ || exportRow() != savedExportRow_ || proxiesOn() != savedProxyOn_ ||
                       proxyLimitRow() != savedProxyLimitRow_);
}

void ZAVSettingController::saveSetting() {
    savedSpeedRow_ = speedRow();
    savedExportRow_ = exportRow();
    savedProxyOn_ = proxiesOn();
    savedProxyLimitRow_ = proxyLimitRow();
    auto settings = ZAVUtility::settings();
    settings->setValue("ZAVSpeedSettingDisplay", savedSpeedRow_ == 1 ? 0 : 1);
    settings->setValue("ZAVExportSetting", savedExportRow_);
    settings->setValue("ZAVProxyEnabled", savedProxyOn_);
    // The multiplication is done in 64 bits because the larger caps don't fit an int: row 2 gives
    // 10 * 1073741824 = 10737418240 bytes.
    settings->setValue("ZAVProxyCacheLimitBytes",
                       static_cast<qlonglong>(kProxyLimitsGiB[savedProxyLimitRow_]) * (qlonglong(1) << 30));
    // Writes the values out now, so that status() tells about this save and not about one still
    // pending.
    settings->sync();
    if (settings->status() != QSettings::NoError) {
        QMessageBox::warning(this, windowTitle(), tr_("SETTING_SAVE_FAILED_MSG"));
    }
}

// Saves before emitting, so a listener that reads the store gets the new values. The window stays
// open, and Apply goes off because the controls now equal the saved fields.
void ZAVSettingController::applyBtnClicked() {
    saveSetting();
    apply_->setEnabled(false);
    emit applySetting();
}

// Saves and emits even when no choice differs, so listeners must cope with an unchanged setting.
void ZAVSettingController::OKButtonClicked() {
    saveSetting();
    emit applySetting();
    accept();
}

void ZAVSettingController::cancelBtnClicked() { reject(); }
