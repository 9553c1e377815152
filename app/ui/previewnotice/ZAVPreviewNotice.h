// What the preview can do for one movie, shown on its view (ZAVPreviewReport): a small label with a thin
// progress bar in the view's top right corner while the movie's proxy is made ("Making proxy 42 %") or
// waits its turn, and for a source this machine cannot decode in time a clear notice across the top of
// the view until its proxy plays. Nothing is shown once the proxy plays, or for a movie that plays well.
//
// A child of the movie view that follows its size; it takes no clicks or focus. It is drawn once into a
// picture whenever the report changes, so the views' 60 repaints a second only copy that picture. Its
// accessible name is the text it shows, so screen readers and the end-to-end tests find it.
//
// Threading: main thread only.
#pragma once

#include "app/AudioPlayer/MoviePlayer/ZAVPlayer.h"

#include <QPixmap>
#include <QWidget>

class ZAVPreviewNotice : public QWidget {
  public:
    explicit ZAVPreviewNotice(QWidget* view);

    // The movie's report; proxiesOn says whether proxies are made at all (the too-slow notice then says
    // how to get a smooth preview instead of waiting for one).
    void setReport(const ZAVPreviewReport& report, bool proxiesOn = true);
    const ZAVPreviewReport& report() const { return report_; }

    // What is shown: the headline and the line under it (empty when nothing is), and the share of the
    // progress bar (negative without one). For tests and screen readers.
    QString headline() const { return headline_; }
    QString detail() const { return detail_; }
    double barFraction() const { return bar_; }
    bool isTooSlowNotice() const { return tooSlow_; }

  protected:
    void paintEvent(QPaintEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void rebuild();
    void place();

    ZAVPreviewReport report_;
    bool proxiesOn_ = true;
    QString headline_, detail_;
    double bar_ = -1;
    bool tooSlow_ = false;
    QPixmap picture_;
};
