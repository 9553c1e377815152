// The export's progress window: the "SAVING_PRG" text, a 0-100 bar with its "N%" text, where the movie
// goes ("FILE_TARGET_01"/"FILE_TARGET_02" and the name) and "CANCEL_BTN". Cancel, Escape and the close
// button ask "CONFIRM_ABORT_EXPORT_MSG"; on yes the window tells its owner (cancelRequested) and stays up,
// showing that it stops, until finish() closes it.
//
// Threading: main thread only (the export's progress reaches it through the session's queue).
#pragma once

#include <QDialog>

#include <functional>

class QLabel;
class QProgressBar;
class QPushButton;

class ZAVExportProgressWindow : public QDialog {
  public:
    explicit ZAVExportProgressWindow(QWidget* parent = nullptr);

    void setSavingDstStr(const QString& text);
    // 0-100, never going back.
    void setProgress(int percent);
    int progress() const;
    // The user confirmed the cancel question (or the owner's own cancel for tests).
    void setCancelRequested(std::function<void()> handler) { cancelRequested_ = std::move(handler); }
    bool isCancelling() const { return cancelling_; }
    // The export ended: the window closes.
    void finish();

    // Asks the question and cancels on yes (the cancel button's action).
    void cancelExportClicked();

  protected:
    void closeEvent(QCloseEvent* event) override;
    void reject() override;

  private:
    QLabel* savingText_ = nullptr;
    QLabel* percentText_ = nullptr;
    QLabel* destinationText_ = nullptr;
    QProgressBar* bar_ = nullptr;
    QPushButton* cancelButton_ = nullptr;
    std::function<void()> cancelRequested_;
    bool cancelling_ = false;
    bool finished_ = false;
};
