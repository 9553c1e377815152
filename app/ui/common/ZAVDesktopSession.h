// The desktop session's services the window uses, over the session bus: holding the screen saver off
// while a movie plays or exports (org.freedesktop.ScreenSaver), the "exported" notification bubble
// (org.freedesktop.Notifications) and the signal "ExportMultiViewSuccessNotification" with the output
// path for the host. Without a session bus, or without the service, each call silently does nothing.
//
// Threading: main thread only. Calls are asynchronous: nothing waits for the bus.
#pragma once

#include <QObject>
#include <QString>

#include <cstdint>

class ZAVDesktopSession : public QObject {
  public:
    explicit ZAVDesktopSession(QObject* parent = nullptr);
    ~ZAVDesktopSession() override;

    // Reference-counted hold: every hold() is matched by one release(); the screen saver is held off while
    // at least one hold stands (playing and exporting may overlap).
    void hold(const QString& reason);
    void release();
    bool isHolding() const { return holds_ > 0; }

    // A notification bubble; `body` is plain text.
    void notify(const QString& summary, const QString& body);
    // The host's signal after a successful export.
    void announceExport(const QString& outputPath);

    // Whether a session bus answered (for the tests and the log).
    static bool hasSessionBus();

  private:
    void sendUninhibit();

    int holds_ = 0;
    std::uint32_t cookie_ = 0;  // the screen saver's answer to Inhibit; 0 while none
    bool inhibitPending_ = false;
};
