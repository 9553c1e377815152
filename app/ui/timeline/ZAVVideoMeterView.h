// The timeline under the movies: the play-head track with its marker and, below it, the speed segments
// as blocks labelled with their rate (a reverse segment as three stacked rows, one per pass), with the
// handles of the selected block. It draws the timeline model it is given and hands every press, drag,
// release and hover to the landed interaction logic in view coordinates with y upward; the model's
// delegate (the segment commands) decides what they do. Main thread only.
#pragma once

#include <QWidget>

#include "ZAVVideoMeterInteraction.h"
#include "ZAVVideoMeterModel.h"

class ZAVVideoMeterView : public QWidget {
    Q_OBJECT
  public:
    // Height the geometry is laid out for: the track on top, the segment band under it.
    static constexpr int kHeight = 42;

    // With takeRedrawHandler the view installs itself as the model's redraw handler (and removes itself
    // when it goes); otherwise whoever owns the handler calls modelDidChange(). The model must outlive
    // the view.
    explicit ZAVVideoMeterView(ZAVVideoMeterModel& model, QWidget* parent = nullptr, bool takeRedrawHandler = true);
    ~ZAVVideoMeterView() override;

    ZAVVideoMeterModel& model() { return model_; }
    const ZAVVideoMeterInteraction& interaction() const { return interaction_; }

    // Point conversions between the widget (y down) and the timeline geometry (y up).
    ZAVPoint toMeter(const QPointF& widgetPoint) const;
    QRectF toWidget(const ZAVRect& meterRect) const;

    // The model changed: repaint and tell the listeners of modelChanged().
    void modelDidChange();

    QSize sizeHint() const override { return {640, kHeight}; }
    QSize minimumSizeHint() const override { return {120, kHeight}; }

  signals:
    // The model asked for a redraw (it changed): listeners refresh what they show of it.
    void modelChanged();
    // A press, drag or release of the user went to the interaction logic (its callbacks have run).
    void userEdited();

  protected:
    void paintEvent(QPaintEvent*) override;
    void resizeEvent(QResizeEvent*) override;
    void mousePressEvent(QMouseEvent*) override;
    void mouseMoveEvent(QMouseEvent*) override;
    void mouseReleaseEvent(QMouseEvent*) override;
    void leaveEvent(QEvent*) override;
    bool event(QEvent*) override;

  private:
    void hoverAt(const QPointF& widgetPoint);
    void applyCursor();
    void drawSegment(QPainter& p, const ZAVVideoMeterGeometry& g, int index, bool selected);
    void fillWithTile(QPainter& p, const QRectF& r, const QString& imageName);
    void drawCentredText(QPainter& p, const QRectF& r, const QString& text, int pixelSize);

    ZAVVideoMeterModel& model_;
    ZAVVideoMeterInteraction interaction_;
    bool ownsRedrawHandler_;
};
