#pragma once

// One HTTP request with its own client, its time limits and a body that is
// either read whole or streamed into a file. The kiosk server client and the
// file downloads are built on it.

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QIODevice>
#include <QList>
#include <QNetworkRequest>
#include <QObject>
#include <QPair>
#include <QPointer>
#include <QString>
#include <QUrl>
#include <coroutine>

class QNetworkAccessManager;
class QNetworkReply;

namespace melorun {

class ClockTimer;

// Time limits of one transfer, in milliseconds; 0 means no limit.
struct HttpLimits {
    qint64 connectMs = 15000;   // from sending until the request is out on an open connection
    qint64 responseMs = 30000;  // from sending until the response head has arrived
    qint64 bodyMs = 0;          // from the response head until the whole body is in
    qint64 idleMs = 0;          // longest wait for further bytes of the body
    // The largest body streamTo accepts when the server announces no length
    // (or a longer body than it announced arrives): 4 GiB.
    qint64 maxStreamBytes = qint64(4) << 30;
};

// The largest body readAll keeps in memory: API answers and error texts.
inline constexpr qint64 kMaxBufferedBodyBytes = qint64(16) << 20;

// "16 MiB", "4 GiB", "300 bytes": a size as the error messages show it.
QString byteSizeText(qint64 bytes);

// Only http and https addresses with a host are ever fetched: other schemes
// (file, data, qrc …) would let an answer of the server read local files.
bool isFetchableUrl(const QUrl& url);

// The message of a refused address.
QString unfetchableUrlMessage(const QUrl& url);

// "15 s", "250 ms": a time limit as the error messages show it.
QString durationText(qint64 ms);

class HttpTransfer : public QObject {
    Q_OBJECT
public:
    // Redirects followed within one request; one more fails it with "Too many redirects.".
    static constexpr int kMaxRedirects = 10;

    // The request must carry a fetchable address (see isFetchableUrl).
    HttpTransfer(QNetworkRequest request, HttpLimits limits, QObject* parent = nullptr);
    ~HttpTransfer() override;

    // Sends the request (GET unless another method is given) with a client of
    // its own; the client and its connections go away with this object.
    void start(const QByteArray& method = QByteArrayLiteral("GET"));

    // Completes when the response head is in. Fails with a StateError on a
    // network error or when a time limit passes.
    QCoro::Task<void> waitForHead();

    // After the head: the HTTP status and the media type of the body
    // ("type/subtype" in lower case, empty without a Content-Type header).
    int status() const { return m_status; }
    QString mediaType() const;
    // The length the server announced for the body as sent, or -1.
    qint64 announcedLength() const;

    // The whole body, read as it arrives. Fails like waitForHead, and as
    // soon as more than cap bytes have arrived: with tooLargeMessage, or
    // "The server's answer is larger than <cap>; it was refused." without one.
    QCoro::Task<QByteArray> readAll(qint64 cap = kMaxBufferedBodyBytes, QString tooLargeMessage = QString());

    // Writes the body into the device chunk by chunk as it arrives; fails
    // like waitForHead, with the device's error text when a write fails,
    // and as soon as the body outgrows the length the server announced (or
    // limits.maxStreamBytes when it announced none).
    QCoro::Task<void> streamTo(QIODevice* device);

private:
    struct Wake {
        HttpTransfer* transfer;
        bool await_ready() const noexcept { return false; }
        void await_suspend(std::coroutine_handle<> handle) noexcept { transfer->m_waiter = handle; }
        void await_resume() const noexcept {}
    };
    Wake changed() { return Wake{this}; }
    void notify();
    void fail(const QString& message);
    void onHead();
    void onBytes();
    void onFinished();
    void throwIfFailed() const;
    void throwIfCutShort() const;
    QString redirectRefusal() const;
    // From now on the body may hold at most cap bytes (see readAll, streamTo).
    void capBody(qint64 cap, bool buffered, const QString& tooLargeMessage = QString());
    void checkBodySize();
    void refuseBody();
    ClockTimer* makeTimer(qint64 ms, QString message);

    QNetworkRequest m_request;
    HttpLimits m_limits;
    QNetworkAccessManager* m_manager = nullptr;
    QPointer<QNetworkReply> m_reply;
    ClockTimer* m_connectTimer = nullptr;
    ClockTimer* m_responseTimer = nullptr;
    ClockTimer* m_bodyTimer = nullptr;
    ClockTimer* m_idleTimer = nullptr;
    bool m_headReceived = false;
    bool m_finished = false;
    int m_status = 0;
    qint64 m_bytesRead = 0;
    qint64 m_bodyCap = -1;     // -1: not reading yet
    QString m_tooLargeMessage;
    QString m_error;
    std::coroutine_handle<> m_waiter;
    bool m_resumeQueued = false;
};

} // namespace melorun
