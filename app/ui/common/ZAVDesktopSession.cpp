/*
 * Turns a count of holds into at most one standing request to the screen saver: the first hold
 * asks for it, and the last release hands back the cookie that came with the answer. Because that
 * answer arrives later, the reply handler checks the count again. Notifications and the export
 * signal keep no state and share only the bus check.
 */
#include "ZAVDesktopSession.h"

#include "ZAVUiText.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QVariantMap>

namespace {

const QString kScreenSaverService = QStringLiteral("org.freedesktop.ScreenSaver");
const QString kScreenSaverPath = QStringLiteral("/org/freedesktop/ScreenSaver");
const QString kNotifyService = QStringLiteral("org.freedesktop.Notifications");
const QString kNotifyPath = QStringLiteral("/org/freedesktop/Notifications");

}  // namespace

ZAVDesktopSession::ZAVDesktopSession(QObject* parent) : QObject(parent) {}

ZAVDesktopSession::~ZAVDesktopSession() {
    if (cookie_) sendUninhibit();
}

bool ZAVDesktopSession::hasSessionBus() {
    // With both variables empty the answer is no, without asking Qt to connect.
    if (qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS") && qEnvironmentVariableIsEmpty("XDG_RUNTIME_DIR"))
        return false;
    return QDBusConnection::sessionBus().isConnected();
}

void ZAVDesktopSession::hold(const QString& reason) {
    // The count rises even without a bus, so releases stay balanced. Hold, release, hold before
    // the first answer sends one Inhibit only, and its cookie serves the second hold.
    if (++holds_ != 1 || !hasSessionBus() || inhibitPending_) return;
    QDBusMessage call = QDBusMessage::createMethodCall(kScreenSaverService, kScreenSaverPath, kScreenSaverService,
                                                       QStringLiteral("Inhibit"));
    call << ZAVUiText::applicationName() << reason;
    inhibitPending_ = true;
    auto* watcher = new QDBusPendingCallWatcher(QDBusConnection::sessionBus().asyncCall(call), this);
    // Passing this as context drops the handler when the session object is destroyed.
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* w) {
        QDBusPendingReply<uint> reply = *w;
        w->deleteLater();
        inhibitPending_ = false;
        if (reply.isError()) return;  // no screen saver service: nothing to hold
        cookie_ = reply.value();
        // Released while the answer was on its way.
        if (holds_ == 0) sendUninhibit();
    });
}

void ZAVDesktopSession::release() {
    if (holds_ == 0) return;
    // While the answer is pending the cookie is still 0, and the reply handler does the release
    // instead.
    if (--holds_ == 0 && cookie_) sendUninhibit();
}

void ZAVDesktopSession::sendUninhibit() {
    QDBusMessage call = QDBusMessage::createMethodCall(kScreenSaverService, kScreenSaverPath, kScreenSaverService,
                                                       QStringLiteral("UnInhibit"));
    call << static_cast<uint>(cookie_);
    // Cleared at once so that the destructor cannot hand the same cookie back twice.
    cookie_ = 0;
    QDBusConnection::sessionBus().asyncCall(call);
}

void ZAVDesktopSession::notify(const QString& summary, const QString& body) {
    if (!hasSessionBus()) return;
    QDBusMessage call =
        QDBusMessage::createMethodCall(kNotifyService, kNotifyPath, kNotifyService, QStringLiteral("Notify"));
    QVariantMap hints;
    hints.insert(QStringLiteral("desktop-entry"), QStringLiteral("ostrel-utility"));
    // The uint 0 replaces no earlier bubble, and -1 leaves the display time to the server. The
    // explicit types matter, as D-Bus matches calls by signature.
    call << ZAVUiText::applicationName() << uint(0) << QStringLiteral("ostrel-utility") << summary << body
         << QStringList() << hints << int(-1);
    QDBusConnection::sessionBus().asyncCall(call);
}

void ZAVDesktopSession::announceExport(const QString& outputPath) {
    if (!hasSessionBus()) return;
    QDBusMessage signal =
        QDBusMessage::createSignal(QStringLiteral("/com/vesk/OstrelUtility"), QStringLiteral("com.vesk.OstrelUtility"),
                                   QStringLiteral("ExportMultiViewSuccessNotification"));
    signal << outputPath;
    QDBusConnection::sessionBus().send(signal);
}
