// What the widget tests share: a segment-editing host that records what the commands asked of it, and
// a timeline with its commands and time controls wired as the main window wires them.
#pragma once

#include <QImage>
#include <QPoint>
#include <QTest>
#include <memory>
#include <vector>

#include "ZAVSegmentCommands.h"
#include "ZAVTimeControlModel.h"
#include "ZAVVideoMeterModel.h"
#include "ZAVVideoMeterView.h"

struct RecordingHost : ZAVSegmentEditingHost {
    std::vector<double> seeks;
    int stops = 0;
    bool playing = false;
    bool isPlayingMovie() const override { return playing; }
    void stopForEditing() override { ++stops; }
    void seekToTime(double t) override { seeks.push_back(t); }
};

struct EditorFixture {
    ZAVVideoMeterModel timeline;
    RecordingHost host;
    ZAVSegmentCommands commands{timeline, host, ZAVRateList()};
    ZAVTimeControlModel inPoint{0};
    ZAVTimeControlModel outPoint{1};

    explicit EditorFixture(double duration = 60) {
        timeline.initWithMovieDuration(duration);
        commands.setTimeControls(&inPoint, &outPoint);
    }

    // Adds a segment at t through the commands and sets its end, as a user would with a handle.
    ZAVSlowObjectPtr addAt(double t, double end, bool reverse = false) {
        timeline.setCurrentTime(t);
        if (reverse)
            commands.playBackButtonClicked();
        else
            commands.addSlowRangeClicked();
        auto c = timeline.currentSlowObject();
        c->setEndSlowTime(end);
        timeline.update();
        return c;
    }
};

// The widget point at the centre of a timeline rectangle.
inline QPoint centreOf(const ZAVVideoMeterView& view, const ZAVRect& r) { return view.toWidget(r).center().toPoint(); }

// A real drag: press, a few moves with the button held, release.
inline void dragBy(QWidget* w, QPoint from, int dx, int steps = 4) {
    QTest::mousePress(w, Qt::LeftButton, Qt::NoModifier, from);
    for (int i = 1; i <= steps; ++i) {
        QMouseEvent move(QEvent::MouseMove, QPointF(from.x() + dx * i / steps, from.y()),
                         w->mapToGlobal(QPointF(from.x() + dx * i / steps, from.y())), Qt::NoButton, Qt::LeftButton,
                         Qt::NoModifier);
        QApplication::sendEvent(w, &move);
    }
    QTest::mouseRelease(w, Qt::LeftButton, Qt::NoModifier, QPoint(from.x() + dx, from.y()));
}
