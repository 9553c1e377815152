// The progress window of one sound-matching run: a bar, the percentage and a cancel button. Cancel
// (or the close control) asks for confirmation; only "Yes" closes the window and marks the run
// cancelled, which the run's next progress call passes on as its stop request.
//
// Main thread, except isCancelled(), which the matching worker reads.
#pragma once

#include <QWidget>

#include <atomic>

class QLabel;
class QMessageBox;
class QProgressBar;
class QPushButton;

class ZAVAdjustController : public QWidget {
    Q_OBJECT
  public:
    explicit ZAVAdjustController(QWidget* parent = nullptr);

    void showMatchingSoundProgress();
    // min(p, 1) on the bar, "%d%%" of it in the text.
    void updateProgress(float p);
    void cancelAdjustprocess();
    // Closes the window without asking (the end of a run).
    void closeWithoutAsking();

    bool isCancelled() const { return cancelled_.load(); }
    QProgressBar* progressBar() const { return bar_; }
    QLabel* percentAdjusting() const { return percent_; }
    QPushButton* cancelButton() const { return cancel_; }
    // The confirmation while it is up (tests answer it), else null.
    QMessageBox* cancelAlert() const { return alert_; }

  signals:
    void cancelled();

  protected:
    void closeEvent(QCloseEvent* event) override;

  private:
    QLabel* message_;
    QProgressBar* bar_;
    QLabel* percent_;
    QPushButton* cancel_;
    QMessageBox* alert_ = nullptr;
    std::atomic<bool> cancelled_{false};
    bool closingQuietly_ = false;
};
