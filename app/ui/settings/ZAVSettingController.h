// The settings window: the export format, the unit of speeds and distances and the preview's proxies, each
// a page of the list on the left, with Apply, OK and Cancel. Apply is enabled only while a choice differs
// from what was saved last. Saving writes "ZAVSpeedSettingDisplay", "ZAVExportSetting", "ZAVProxyEnabled"
// and "ZAVProxyCacheLimitBytes" and emits applySetting() (the process-local "ZAVApplySetting"); Cancel
// closes without saving. Main thread only.
#pragma once

#include <QDialog>

class QButtonGroup;
class QCheckBox;
class QComboBox;
class QListWidget;
class QPushButton;
class QRadioButton;
class QStackedWidget;

class ZAVSettingController : public QDialog {
    Q_OBJECT
  public:
    // Page identifiers in list order.
    static constexpr const char* kExportPage = "export";
    static constexpr const char* kSpeedPage = "speed";
    static constexpr const char* kPreviewPage = "preview";
    // The proxy cache's caps offered, in GiB, in row order.
    static constexpr int kProxyLimitsGiB[] = {2, 5, 10, 20, 50};

    explicit ZAVSettingController(QWidget* parent = nullptr);

    // Reads the stored choices into the window, disables Apply and runs the window modally until it closes.
    void showWindow();
    // The first half of showWindow(), without the modal run: for callers that show the window themselves.
    void prepareWindow();

    // Speed row 0 = kilometres, 1 = miles; export row 0, 1 or 2.
    int speedRow() const;
    int exportRow() const;
    int savedSpeedRow() const { return savedSpeedRow_; }
    int savedExportRow() const { return savedExportRow_; }
    // Proxies made for the preview, and the row of the cache's cap.
    bool proxiesOn() const;
    int proxyLimitRow() const;
    // The page shown: "export", "speed" or "preview".
    QString currentPage() const;
    void selectPage(const QString& identifier);

    QPushButton* applyButton() const { return apply_; }
    QPushButton* okButton() const { return ok_; }
    QPushButton* cancelButton() const { return cancel_; }
    QRadioButton* speedChoice(int row) const;
    QRadioButton* exportChoice(int row) const;
    QListWidget* pageList() const { return pages_; }
    QCheckBox* proxyChoice() const { return proxyOn_; }
    QComboBox* proxyLimitChoice() const { return proxyLimit_; }

  signals:
    // "ZAVApplySetting": the stored settings changed.
    void applySetting();

  public slots:
    void changeSettingValue();
    void applyBtnClicked();
    void OKButtonClicked();
    void cancelBtnClicked();

  private:
    void saveSetting();

    QListWidget* pages_;
    QStackedWidget* content_;
    QButtonGroup* speedGroup_;
    QButtonGroup* exportGroup_;
    QPushButton* apply_;
    QPushButton* ok_;
    QPushButton* cancel_;
    QCheckBox* proxyOn_;
    QComboBox* proxyLimit_;
    int savedSpeedRow_ = 0;
    int savedExportRow_ = 0;
    bool savedProxyOn_ = true;
    int savedProxyLimitRow_ = 2;
};
