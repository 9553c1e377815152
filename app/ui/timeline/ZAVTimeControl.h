// The in-point or out-point entry of the editing panel: a caption over four two-digit fields (hours,
// minutes, seconds, frames at 30 per second). It shows what its landed time-control model holds and hands
// each finished edit to it; the model decides whether the entry is accepted and tells its delegate.
// Main thread only.
#pragma once

#include <QWidget>
#include <array>

#include "ZAVTimeControlModel.h"

class QLabel;
class QLineEdit;

class ZAVTimeControl : public QWidget {
    Q_OBJECT
  public:
    // The model must outlive the control.
    ZAVTimeControl(ZAVTimeControlModel& model, const QString& title, QWidget* parent = nullptr);

    ZAVTimeControlModel& model() { return model_; }
    QLineEdit* field(int tag) const { return fields_.at(static_cast<size_t>(tag)); }
    QString title() const;

    // Re-reads the four fields and the enabled state from the model.
    void refresh();

    QSize sizeHint() const override { return {118, 40}; }

  signals:
    // A field's edit was handed to the model (accepted or not).
    void editingEnded();

  protected:
    void paintEvent(QPaintEvent*) override;
    // Escape in a field gives up the entry: the fields show the control's value again.
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void endEditing(int tag);

    ZAVTimeControlModel& model_;
    QLabel* title_;
    std::array<QLineEdit*, 4> fields_{};
};
