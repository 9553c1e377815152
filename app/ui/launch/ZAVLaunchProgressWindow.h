// A small progress window of the open flow: "LAUNCHDIALOG_WAITFORLAUNCH" while the movies' sound is
// extracted, "SOUND_MATCHING_PRG" while the sound-matching pass runs. Neither can be stopped by the user,
// so the window has no close button.
//
// Threading: main thread only.
#pragma once

#include <QDialog>

class QLabel;
class QProgressBar;

class ZAVLaunchProgressWindow : public QDialog {
  public:
    enum class Kind { Extraction, SoundMatching };
    explicit ZAVLaunchProgressWindow(Kind kind, QWidget* parent = nullptr);

    // Resets the bar to 0 of 0-1 and brings the window to the front (showMatchingSoundProgress).
    void showProgress();
    // fraction 0-1.
    void updateProgress(double fraction);
    double shownFraction() const;
    Kind kind() const { return kind_; }

  private:
    Kind kind_;
    QLabel* caption_ = nullptr;
    QProgressBar* bar_ = nullptr;
};
