// Stands in the right panel's place while a single movie without GPS is open: with one movie there is
// nothing to swap, mirror against or match, and without a GPS log no overlay theme to choose, so the
// panel says what GPS tracking would add (and, when known, why this movie has none).
#pragma once

#include <QWidget>

class QLabel;

class ZAVOneMoviePanel : public QWidget {
    Q_OBJECT
  public:
    explicit ZAVOneMoviePanel(QWidget* parent = nullptr);

    // Why the movie has no GPS overlays, shown under the description; empty hides it.
    void setNoGPSReasons(const QString& text);

    QLabel* descriptionLabel() const { return description_; }
    QLabel* reasonsLabel() const { return reasons_; }

  private:
    QLabel* description_;
    QLabel* reasons_;
};
