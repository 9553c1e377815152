#include "ZAVSettingController.h"

#include <QApplication>
#include <QButtonGroup>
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
        group->addButton(radio, row);
        boxLayout->addWidget(radio);
    }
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

    // The page list: the two header entries, export first.
    pages_->setAccessibleName(tr_("UI_EDITDIALOG_BUTTON_SETTINGS"));
    pages_->setFixedWidth(170);
    pages_->setFrameShape(QFrame::NoFrame);
    pages_->setSpacing(2);
    for (const auto& [key, id] : {std::pair{"UI_SETTINGDIALOG_SAVEFORMAT", kExportPage},
                                  std::pair{"UI_SETTINGDIALOG_SPEEDFORMAT", kSpeedPage}}) {
        auto* item = new QListWidgetItem(tr_(key), pages_);
        item->setData(Qt::UserRole, QString::fromLatin1(id));
        item->setSizeHint(QSize(160, 30));
        // Both entries are group headers of the list, drawn as such.
        QFont header = item->font();
        header.setBold(true);
        item->setFont(header);
    }

    content_->addWidget(choicePage(tr_("UI_SETTINGDIALOG_SAVEFORMAT"), exportGroup_, exportCaptions(), content_));
    content_->addWidget(choicePage(tr_("UI_SETTINGDIALOG_SPEEDFORMAT"), speedGroup_,
                                   {tr_("UI_SETTINGDIALOG_SPEEDFORMAT_KMPH"), tr_("UI_SETTINGDIALOG_SPEEDFORMAT_MPH")},
                                   content_));

    auto* buttons = new QDialogButtonBox(this);
    apply_ = buttons->addButton(tr_("APPLY"), QDialogButtonBox::ApplyRole);
    cancel_ = buttons->addButton(tr_("CANCEL_BTN"), QDialogButtonBox::RejectRole);
    ok_ = buttons->addButton(tr_("OK_BTN"), QDialogButtonBox::AcceptRole);
    for (QPushButton* b : {apply_, cancel_, ok_}) {
        b->setAccessibleName(b->text());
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
        if (selected.size() == 1) selectPage(selected.first()->data(Qt::UserRole).toString());
    });
    connect(speedGroup_, &QButtonGroup::idToggled, this, [this](int, bool on) {
        if (on) changeSettingValue();
    });
    connect(exportGroup_, &QButtonGroup::idToggled, this, [this](int, bool on) {
        if (on) changeSettingValue();
    });
    connect(apply_, &QPushButton::clicked, this, &ZAVSettingController::applyBtnClicked);
    connect(ok_, &QPushButton::clicked, this, &ZAVSettingController::OKButtonClicked);
    connect(cancel_, &QPushButton::clicked, this, &ZAVSettingController::cancelBtnClicked);

    setTabOrder(pages_, exportChoice(0));
    pages_->setCurrentRow(0);
    selectPage(kExportPage);
}

QRadioButton* ZAVSettingController::speedChoice(int row) const {
    return qobject_cast<QRadioButton*>(speedGroup_->button(row));
}

QRadioButton* ZAVSettingController::exportChoice(int row) const {
    return qobject_cast<QRadioButton*>(exportGroup_->button(row));
}

int ZAVSettingController::speedRow() const { return std::max(0, speedGroup_->checkedId()); }
int ZAVSettingController::exportRow() const { return std::max(0, exportGroup_->checkedId()); }

QString ZAVSettingController::currentPage() const {
    return content_->currentIndex() == 0 ? QString::fromLatin1(kExportPage) : QString::fromLatin1(kSpeedPage);
}

void ZAVSettingController::selectPage(const QString& identifier) {
    const int index = identifier == QLatin1String(kSpeedPage) ? 1 : 0;
    content_->setCurrentIndex(index);
    if (pages_->currentRow() != index) pages_->setCurrentRow(index);
}

void ZAVSettingController::prepareWindow() {
    apply_->setEnabled(false);
    const int speed = ZAVUtility::getcurrentSpeedSetting() ? 0 : 1;
    const int exportRow = ZAVUtility::getExportSetting();
    // Rows are set before they are remembered as saved, so the toggles they cause leave Apply off.
    savedSpeedRow_ = speed;
    savedExportRow_ = exportRow;
    speedChoice(speed)->setChecked(true);
    exportChoice(exportRow)->setChecked(true);
    apply_->setEnabled(false);
    pages_->setCurrentRow(0);
    selectPage(kExportPage);
    if (QScreen* screen = parentWidget() ? parentWidget()->screen() : QGuiApplication::primaryScreen()) {
        QRect area = parentWidget() ? parentWidget()->window()->frameGeometry() : screen->availableGeometry();
        move(area.center() - rect().center());
    }
}

void ZAVSettingController::showWindow() {
    prepareWindow();
    exec();
}

void ZAVSettingController::changeSettingValue() {
    apply_->setEnabled(speedRow() != savedSpeedRow_ || exportRow() != savedExportRow_);
}

void ZAVSettingController::saveSetting() {
    savedSpeedRow_ = speedRow();
    savedExportRow_ = exportRow();
    auto settings = ZAVUtility::settings();
    settings->setValue("ZAVSpeedSettingDisplay", savedSpeedRow_ == 1 ? 0 : 1);
    settings->setValue("ZAVExportSetting", savedExportRow_);
    settings->sync();
    if (settings->status() != QSettings::NoError) {
        QMessageBox::warning(this, windowTitle(), tr_("SETTING_SAVE_FAILED_MSG"));
    }
}

void ZAVSettingController::applyBtnClicked() {
    saveSetting();
    apply_->setEnabled(false);
    emit applySetting();
}

void ZAVSettingController::OKButtonClicked() {
    saveSetting();
    emit applySetting();
    accept();
}

void ZAVSettingController::cancelBtnClicked() { reject(); }
