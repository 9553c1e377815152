// The playback-point dialog: how far apart the movies may be (not at all, the first minute, the
// first five minutes, the whole length). Start runs the matching with the chosen row; Cancel puts
// back the row of the last run; closing the window leaves the row as the user left it.
#pragma once

#include <QDialog>

class QButtonGroup;
class QLabel;
class QPushButton;
class QRadioButton;

class ZAVAdjustSelectDelegate {
  public:
    virtual ~ZAVAdjustSelectDelegate() = default;
    virtual void startAdjustcall(int row) = 0;
};

struct ZAVAdjustOption {
    float searchWidthSeconds = 0;
    bool bringForward = false;  // activate the application, ignoring other applications
};

class ZAVAdjustSelect : public QDialog {
    Q_OBJECT
  public:
    explicit ZAVAdjustSelect(QWidget* parent = nullptr);
    void setDelegate(ZAVAdjustSelectDelegate* delegate) { delegate_ = delegate; }

    // Row → search width: 0, 60 s, 300 s, or the longest movie's duration.
    static ZAVAdjustOption optionForRow(int row, float longestDurationSeconds);
    // The row in force when the dialog last started a run; 1 before any run.
    static int lastRowSelected();

    int selectedRow() const;
    void selectRow(int row);
    QRadioButton* rowButton(int row) const { return rows_[row]; }
    QPushButton* startButton() const { return start_; }
    QPushButton* cancelButton() const { return cancel_; }

    void startAdjust();
    void cancelAdjust();

  private:
    ZAVAdjustSelectDelegate* delegate_ = nullptr;
    QButtonGroup* group_;
    QRadioButton* rows_[4];
    QPushButton* start_;
    QPushButton* cancel_;
};
