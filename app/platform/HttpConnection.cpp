/*
 * Runs HTTP requests on one process-wide Qt thread and reports their data and outcome through
 * callbacks. Callers post functions to that thread with perform(), and a connection started there
 * takes the network manager kept for its CA bundle, sends the request and streams the reply to the
 * data handler. The outcome goes through State::finish(), which lets one result out; cancel()
 * closes the same gate without a report. The thread is created on first use and ended by a post
 * routine of the application, after which perform() answers false.
 */
#include "HttpConnection.h"

#include <QCoreApplication>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslError>
#include <QThread>
#include <QUrl>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>

class HttpNetworkThread::Impl : public QThread {
  public:
    Impl() { setObjectName(QStringLiteral("VAQNetworking")); }

    std::mutex mutex;  // guards context and stopped
    std::condition_variable ready;
    QObject* context = nullptr;  // lives on the thread while its loop runs
    bool stopped = false;
    // The network thread's managers, one per extra CA bundle (empty key: the system store alone).
    // Qt keeps encrypted connections per host and port whatever the trust set, so one shared pool would
    // let a request reuse a connection that was checked (or refused) against another bundle.
    static thread_local std::map<std::string, std::unique_ptr<QNetworkAccessManager>>* managers;
    // Null off the network thread, since the map pointer is thread-local, and outside the span in
    // which run() sets it; start() relies on this to refuse a wrong thread. The map needs no lock
    // because one thread uses it.
    static QNetworkAccessManager* managerFor(const std::string& caFile) {
        if (!managers) return nullptr;
        auto& slot = (*managers)[caFile];
        if (!slot) slot = std::make_unique<QNetworkAccessManager>();
        return slot.get();
    }

  protected:
    void run() override {
        std::map<std::string, std::unique_ptr<QNetworkAccessManager>> owned;
        QObject target;
        managers = &owned;
        {
            std::lock_guard lock(mutex);
            context = &target;
        }
        ready.notify_all();
        exec();
        {
            // Cleared under the lock before target is destroyed, so perform() either posts to a
            // living object or sees null.
            std::lock_guard lock(mutex);
            context = nullptr;
            stopped = true;
        }
        // Cleared before the map is destroyed, as locals go only after this line.
        managers = nullptr;
    }
};

thread_local std::map<std::string, std::unique_ptr<QNetworkAccessManager>>* HttpNetworkThread::Impl::managers = nullptr;

namespace {
std::mutex gSharedMutex;
// Never deleted: operations finishing during exit may still ask for it; after shutdown it only refuses.
HttpNetworkThread* gShared = nullptr;
}  // namespace

HttpNetworkThread* HttpNetworkThread::shared() {
    // Held until the thread is ready, so callers racing for the first use get the same instance.
    // Without an application object nothing is created, and a later call can still succeed.
    std::lock_guard lock(gSharedMutex);
    if (gShared) return gShared;
    if (!QCoreApplication::instance()) return nullptr;
    auto* impl = new Impl;
    impl->start();
    {
        std::unique_lock wait(impl->mutex);
        // The predicate also covers a thread that set its context and notified before this wait
        // began.
        impl->ready.wait(wait, [impl] { return impl->context != nullptr; });
    }
    gShared = new HttpNetworkThread(impl);
    qAddPostRoutine(&HttpNetworkThread::shutdown);
    return gShared;
}

void HttpNetworkThread::shutdown() {
    Impl* impl = nullptr;
    {
        std::lock_guard lock(gSharedMutex);
        if (!gShared) return;
        impl = gShared->impl_;
    }
    // The shared lock is released by now: a function still running on the network thread may call
    // shared(), and waiting with the lock held would deadlock.
    impl->quit();
    impl->wait();
}

// True means queued, not run: a function still pending when the loop ends is discarded with its
// target object. The lock spans the post so that the target cannot vanish between check and use.
bool HttpNetworkThread::perform(std::function<void()> fn) {
    std::lock_guard lock(impl_->mutex);
    if (!impl_->context) return false;
    // Posting only queues an event; the function runs later on the network thread.
    return QMetaObject::invokeMethod(impl_->context, std::move(fn), Qt::QueuedConnection);
}

bool HttpNetworkThread::isCurrentThread() const { return QThread::currentThread() == impl_; }

struct HttpConnection::State {
    HttpRequest request;
    DataHandler onData;
    FinishHandler onFinish;
    QPointer<QNetworkReply> reply;
    QStringList sslProblems;
    bool done = false;
    bool cancelledByUs = false;

    // The first outcome wins and later calls do nothing. The handler is moved to a local so that
    // it survives its own run even if it destroys the connection, whose cancel() clears the stored
    // one. The caller must hold a shared pointer to the state for the same reason.
    void finish(int status, std::optional<std::string> error) {
        if (done) return;
        done = true;
        FinishHandler handler = std::move(onFinish);
        onData = nullptr;
        // Deferred, because this is usually reached from the reply's own finished signal.
        if (reply) reply->deleteLater();
        // Last: the handler may destroy the connection that owns this state.
        if (handler) handler(status, std::move(error));
    }
};

HttpConnection::HttpConnection(HttpRequest request, DataHandler onData, FinishHandler onFinish)
    : state_(std::make_shared<State>()) {
    state_->request = std::move(request);
    state_->onData = std::move(onData);
    state_->onFinish = std::move(onFinish);
}

HttpConnection::~HttpConnection() { cancel(); }

// Ends the request without calling the finish handler. It touches the reply, so it belongs on the
// network thread while one is active.
void HttpConnection::cancel() {
    state_->done = true;
    state_->onData = nullptr;
    state_->onFinish = nullptr;
    if (QNetworkReply* reply = state_->reply.data()) {
        // Must precede abort(), which emits finished before it returns.
        QObject::disconnect(reply, nullptr, nullptr, nullptr);
        reply->abort();
        reply->deleteLater();
    }
    state_->reply.clear();
}

namespace {

std::optional<std::string> tlsConfiguration(const std::string& caFile, QSslConfiguration* config) {
    *config = QSslConfiguration::defaultConfiguration();
    if (caFile.empty()) return std::nullopt;
    // FixedString takes the path literally, so a * in a file name is no wildcard. A bundle
    // yielding no certificate fails the request instead of falling back to the system store.
    QList<QSslCertificate> extra = QSslCertificate::fromPath(QString::fromStdString(caFile), QSsl::Pem,
                                                             QSslCertificate::PatternSyntax::FixedString);
    if (extra.isEmpty()) return "no certificate could be read from the CA certificate file " + caFile;
    // Setting the list replaces the system store, so it is named explicitly.
    config->setCaCertificates(QSslConfiguration::systemCaCertificates() + extra);
    return std::nullopt;
}

std::string describeFailure(QNetworkReply* reply, int status, const QStringList& sslProblems,
                            const HttpRequest& request) {
    // Tested first because Qt also sets an error code for such answers; a 404 gives "the server
    // answered HTTP 404 Not Found" when the server sent that reason.
    if (status >= 400) {
        QString reason = reply->attribute(QNetworkRequest::HttpReasonPhraseAttribute).toString();
        std::string text = "the server answered HTTP " + std::to_string(status);
        if (!reason.isEmpty()) text += " " + reason.toStdString();
        return text;
    }
    if (reply->error() == QNetworkReply::OperationCanceledError && request.timeoutMs > 0) {
        // The transfer timeout aborts with the same code as a cancel; our own cancel never gets here.
        return "no answer within " + std::to_string(request.timeoutMs) + " ms";
    }
    if (!sslProblems.isEmpty()) return "certificate refused: " + sslProblems.join("; ").toStdString();
    return reply->errorString().toStdString();
}

}  // namespace

void HttpConnection::start() {
    // This copy keeps the state alive if a finish handler called below destroys the connection.
    std::shared_ptr<State> state = state_;
    if (state->done || state->reply) return;
    QNetworkAccessManager* nam = HttpNetworkThread::Impl::managerFor(state->request.extraCACertificateFile);
    if (!nam) {
        state->finish(0, "not on the network thread");
        return;
    }
    // Strict mode expects an already percent-encoded address: a raw space makes it invalid rather
    // than being repaired.
    QUrl url = QUrl::fromEncoded(QByteArray::fromStdString(state->request.url), QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty()) {
        state->finish(0, "invalid address: " + state->request.url);
        return;
    }
    QNetworkRequest request(url);
    for (const auto& [name, value] : state->request.headers)
        request.setRawHeader(QByteArray::fromStdString(name), QByteArray::fromStdString(value));
    // Redirects may go from http to https but not back.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    // Manual in both directions keeps the manager's cookie jar out, which requests with the same
    // CA bundle would otherwise share.
    request.setAttribute(QNetworkRequest::CookieLoadControlAttribute, QNetworkRequest::Manual);
    request.setAttribute(QNetworkRequest::CookieSaveControlAttribute, QNetworkRequest::Manual);
    if (state->request.timeoutMs > 0) request.setTransferTimeout(state->request.timeoutMs);
    if (url.scheme() == QLatin1String("https")) {
        QSslConfiguration config;
        if (auto error = tlsConfiguration(state->request.extraCACertificateFile, &config)) {
            state->finish(0, std::move(error));
            return;
        }
        request.setSslConfiguration(config);
    }

    QByteArray method = QByteArray::fromStdString(state->request.method);
    QByteArray body = QByteArray::fromStdString(state->request.body);
    // An empty POST or PUT still passes its empty body, while a GET that has a body keeps it.
    QNetworkReply* reply = body.isEmpty() && (method == "GET" || method == "HEAD" || method == "DELETE")
                               ? nam->sendCustomRequest(request, method)
                               : nam->sendCustomRequest(request, method, body);
    state->reply = reply;

    // Weak, so a pending reply does not prolong the state's life; each handler locks it for the
    // length of its run.
    std::weak_ptr<State> weak = state;
    QObject::connect(reply, &QNetworkReply::readyRead, reply, [weak, reply] {
        auto s = weak.lock();
        if (!s || s->done) return;
        QByteArray bytes = reply->readAll();
        if (s->onData && !bytes.isEmpty()) s->onData(std::string_view(bytes.constData(), bytes.size()));
    });
    // Recorded for the message only; the errors are never ignored, so the handshake fails.
    QObject::connect(reply, &QNetworkReply::sslErrors, reply, [weak](const QList<QSslError>& errors) {
        auto s = weak.lock();
        if (!s) return;
        for (const QSslError& e : errors) s->sslProblems << e.errorString();
    });
    QObject::connect(reply, &QNetworkReply::finished, reply, [weak, reply] {
        auto s = weak.lock();
        if (!s || s->done) return;
        // Picks up bytes not yet delivered by readyRead. The body of an error answer reaches the
        // data handler too, before the failure is reported.
        QByteArray rest = reply->readAll();
        if (s->onData && !rest.isEmpty()) s->onData(std::string_view(rest.constData(), rest.size()));
        // Gives 0 when no HTTP answer arrived, as after a refused connection. If the data handler
        // just cancelled, done is set and finish() returns at once.
        int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        if (reply->error() == QNetworkReply::NoError && status < 400) {
            s->finish(status, std::nullopt);
        } else {
            s->finish(status, describeFailure(reply, status, s->sslProblems, s->request));
        }
    });
}
