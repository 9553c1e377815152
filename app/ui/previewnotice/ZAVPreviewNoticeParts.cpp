// The preview notices in the main window: the session makes the open movies' proxies (the window's setting,
// on unless turned off) and each movie's view shows what its player reports. Called once by the executable
// after the window is built.
#include "ZAVPreviewNotice.h"

#include "app/session/ZAVController.h"
#include "app/session/ZAVControllerListener.h"
#include "app/ui/main/ZAVMainWindow.h"
#include "app/ui/views/ZAVPreviewArea.h"

#include <QObject>

namespace {

class PreviewNoticeParts : public QObject, public ZAVControllerListener {
  public:
    explicit PreviewNoticeParts(ZAVMainWindow& window) : QObject(&window), window_(window) {
        window.addSessionListener(this);
        if (ZAVController* c = window.controller()) c->setProxies(ZAVSessionProxies::fromSettings());
    }
    // Never removed: the window and its parts outlive the application's delegate, which holds the list.

    void playersChanged(int count) override {
        if (count <= 0) return;  // the views went, and their notices with them
        for (ZAVMovieView* view : window_.previewArea()->views()) noticeOf(view);
    }

    void previewReportChanged(int index, const ZAVPreviewReport& report) override {
        ZAVMovieView* view = window_.previewArea()->view(index);
        if (!view) return;
        const ZAVController* c = window_.controller();
        noticeOf(view)->setReport(report, c && c->proxies().enabled);
    }

  private:
    static ZAVPreviewNotice* noticeOf(ZAVMovieView* view) {
        auto* notice = view->findChild<ZAVPreviewNotice*>(QString(), Qt::FindDirectChildrenOnly);
        return notice ? notice : new ZAVPreviewNotice(view);
    }

    ZAVMainWindow& window_;
};

}  // namespace

void installPreviewNoticeParts(ZAVMainWindow& window) { new PreviewNoticeParts(window); }
