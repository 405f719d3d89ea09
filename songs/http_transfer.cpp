#include "songs/http_transfer.h"

#include <QCoreApplication>
#include <QNetworkAccessManager>
#include <QNetworkReply>

#include "base/clock.h"
#include "base/errors.h"

#include <limits>

namespace melorun {

namespace {

// Errors that only restate an HTTP error status; the body that came with the
// status is still the answer.
bool isStatusError(QNetworkReply::NetworkError e)
{
    const int code = int(e);
    return (code >= 201 && code <= 299) || e == QNetworkReply::ProtocolInvalidOperationError
        || (code >= 401 && code <= 499);
}

bool isTransportError(QNetworkReply::NetworkError e)
{
    return e != QNetworkReply::NoError && !isStatusError(e);
}

void startLimit(ClockTimer* timer, qint64 ms)
{
    if (timer)
        timer->start(ms);
}

void stopLimit(ClockTimer* timer)
{
    if (timer)
        timer->stop();
}

} // namespace

bool isFetchableUrl(const QUrl& url)
{
    const QString scheme = url.scheme().toLower();
    return url.isValid() && (scheme == QLatin1String("http") || scheme == QLatin1String("https"))
        && !url.host().isEmpty();
}

QString unfetchableUrlMessage(const QUrl& url)
{
    const QString scheme = url.scheme().toLower();
    if (scheme.isEmpty() || scheme == QLatin1String("http") || scheme == QLatin1String("https"))
        return QStringLiteral("Not a valid web address: \"%1\".").arg(url.toString());
    return QStringLiteral("Only http and https addresses can be fetched, not \"%1:\" addresses.").arg(scheme);
}

QString byteSizeText(qint64 bytes)
{
    if (bytes >= (qint64(1) << 30) && bytes % (qint64(1) << 30) == 0)
        return QString::number(bytes >> 30) + QStringLiteral(" GiB");
    if (bytes >= (qint64(1) << 20) && bytes % (qint64(1) << 20) == 0)
        return QString::number(bytes >> 20) + QStringLiteral(" MiB");
    return QString::number(bytes) + QStringLiteral(" bytes");
}

QString durationText(qint64 ms)
{
    if (ms % 1000 == 0)
        return QString::number(ms / 1000) + QStringLiteral(" s");
    return QString::number(ms) + QStringLiteral(" ms");
}

HttpTransfer::HttpTransfer(QNetworkRequest request, HttpLimits limits, QObject* parent)
    : QObject(parent), m_request(std::move(request)), m_limits(limits)
{
}

HttpTransfer::~HttpTransfer()
{
    // The reply belongs to the manager; aborting first drops the connection
    // without letting the reply's signals reach a half-destroyed transfer.
    if (m_reply) {
        m_reply->disconnect(this);
        m_reply->abort();
    }
}

ClockTimer* HttpTransfer::makeTimer(qint64 ms, QString message)
{
    if (ms <= 0)
        return nullptr;
    ClockTimer* timer = currentClock().createTimer(this);
    timer->setSingleShot(true);
    connect(timer, &ClockTimer::timeout, this, [this, message] { fail(message); });
    return timer;
}

void HttpTransfer::start(const QByteArray& method)
{
    m_manager = new QNetworkAccessManager(this);
    // Redirects are followed within this one request: at most kMaxRedirects
    // hops, never from https to http (the network layer's no-less-safe
    // policy), and only to http and https addresses (checked again below).
    m_request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    m_request.setMaximumRedirectsAllowed(kMaxRedirects);

    m_connectTimer = makeTimer(m_limits.connectMs,
                               QStringLiteral("Could not connect to the server within %1.").arg(durationText(m_limits.connectMs)));
    m_responseTimer = makeTimer(m_limits.responseMs,
                                QStringLiteral("The server did not answer within %1.").arg(durationText(m_limits.responseMs)));
    m_bodyTimer = makeTimer(m_limits.bodyMs,
                            QStringLiteral("The server's answer took longer than %1 to arrive.").arg(durationText(m_limits.bodyMs)));
    m_idleTimer = makeTimer(m_limits.idleMs,
                            QStringLiteral("No data arrived for %1; the transfer was stopped.").arg(durationText(m_limits.idleMs)));

    if (!isFetchableUrl(m_request.url())) {
        m_error = unfetchableUrlMessage(m_request.url());
        m_finished = true;
        return;
    }

    m_reply = method == "GET" ? m_manager->get(m_request) : m_manager->sendCustomRequest(m_request, method);
    QNetworkReply* reply = m_reply;
    // The network layer holds at most this much unread: an answer larger
    // than the reader wants never piles up in memory.
    reply->setReadBufferSize(1 << 20);
    connect(reply, &QNetworkReply::requestSent, this, [this] { stopLimit(m_connectTimer); });
    // Told of each hop as it is followed: the time to connect starts again.
    connect(reply, &QNetworkReply::redirected, this, [this](const QUrl& target) {
        if (!isFetchableUrl(target)) {
            fail(unfetchableUrlMessage(target));
            return;
        }
        startLimit(m_connectTimer, m_limits.connectMs);
    });
    connect(reply, &QNetworkReply::metaDataChanged, this, [this, reply] {
        const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
        if (!status.isValid())
            return;
        const int code = status.toInt();
        // A redirect is followed (or refused) next; it is not the answer.
        if (code >= 300 && code < 400 && reply->hasRawHeader("Location"))
            return;
        onHead();
    });
    connect(reply, &QNetworkReply::readyRead, this, [this] { onBytes(); });
    connect(reply, &QNetworkReply::finished, this, [this] { onFinished(); });

    startLimit(m_connectTimer, m_limits.connectMs);
    startLimit(m_responseTimer, m_limits.responseMs);
}

void HttpTransfer::onHead()
{
    if (m_headReceived || m_finished)
        return;
    m_headReceived = true;
    m_status = m_reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    stopLimit(m_connectTimer);
    stopLimit(m_responseTimer);
    startLimit(m_bodyTimer, m_limits.bodyMs);
    startLimit(m_idleTimer, m_limits.idleMs);
    notify();
}

void HttpTransfer::onBytes()
{
    if (!m_headReceived)
        onHead();
    checkBodySize();
    if (m_finished)
        return;
    if (m_idleTimer && m_idleTimer->isActive())
        m_idleTimer->start(m_limits.idleMs);
    notify();
}

void HttpTransfer::onFinished()
{
    if (m_finished)
        return;
    m_finished = true;
    stopLimit(m_connectTimer);
    stopLimit(m_responseTimer);
    stopLimit(m_bodyTimer);
    stopLimit(m_idleTimer);
    if (!m_headReceived && m_reply) {
        const QVariant status = m_reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
        if (status.isValid()) {
            m_headReceived = true;
            m_status = status.toInt();
        }
    }
    notify();
}

void HttpTransfer::fail(const QString& message)
{
    if (!m_error.isEmpty() || m_finished)
        return;
    m_error = message;
    if (m_reply)
        m_reply->abort(); // finishes the reply at once
    onFinished();
}

// Resumes the waiting coroutine from the event loop, never from inside a
// signal of the reply: the coroutine may end and destroy this transfer.
void HttpTransfer::notify()
{
    if (!m_waiter || m_resumeQueued)
        return;
    m_resumeQueued = true;
    // Posted to the application object: the resumed coroutine may destroy
    // this transfer, which must not be the object whose event is running.
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [transfer = QPointer<HttpTransfer>(this)] {
            if (!transfer)
                return;
            transfer->m_resumeQueued = false;
            if (auto handle = std::exchange(transfer->m_waiter, {}))
                handle.resume();
        },
        Qt::QueuedConnection);
}

void HttpTransfer::throwIfFailed() const
{
    if (!m_error.isEmpty())
        throw StateError(m_error);
    if (m_finished && m_reply && m_reply->error() == QNetworkReply::ProtocolUnknownError)
        throw StateError(redirectRefusal());
    if (m_finished && m_reply && m_reply->error() == QNetworkReply::TooManyRedirectsError)
        throw StateError(QStringLiteral("Too many redirects."));
    if (m_finished && m_reply && m_reply->error() == QNetworkReply::InsecureRedirectError)
        throw StateError(QStringLiteral("The server redirected from https to an insecure address."));
    // A server that closes the connection in the middle of a body of known
    // length sent only part of it.
    if (m_finished && m_headReceived && m_reply && m_reply->error() == QNetworkReply::RemoteHostClosedError)
        throwIfCutShort();
    if (m_finished && m_reply && isTransportError(m_reply->error()))
        throw StateError(m_reply->errorString());
    if (m_finished && !m_headReceived)
        throw StateError(QStringLiteral("The server sent no answer."));
}

// The request itself is always http or https, so an unknown protocol means the
// network layer refused a redirect before it reached this transfer.
QString HttpTransfer::redirectRefusal() const
{
    QUrl target = m_reply->attribute(QNetworkRequest::RedirectionTargetAttribute).toUrl();
    if (target.isEmpty())
        target = QUrl::fromEncoded(m_reply->rawHeader("Location"));
    if (target.isEmpty())
        return QStringLiteral("Only http and https addresses can be fetched; the server redirected to another kind of address.");
    return unfetchableUrlMessage(m_reply->url().resolved(target));
}

qint64 HttpTransfer::announcedLength() const
{
    if (!m_reply)
        return -1;
    const QByteArray encoding = m_reply->rawHeader("Content-Encoding").trimmed().toLower();
    if (!encoding.isEmpty() && encoding != "identity")
        return -1; // the body is unpacked on arrival: its length is not the one sent
    bool ok = false;
    const qint64 announced = m_reply->rawHeader("Content-Length").trimmed().toLongLong(&ok);
    return ok && announced >= 0 ? announced : -1;
}

void HttpTransfer::capBody(qint64 cap, bool buffered, const QString& tooLargeMessage)
{
    const qint64 announced = announcedLength();
    if (buffered) {
        m_bodyCap = cap;
        m_tooLargeMessage = !tooLargeMessage.isEmpty()
            ? tooLargeMessage
            : QStringLiteral("The server's answer is larger than %1; it was refused.").arg(byteSizeText(cap));
        if (announced > cap)
            refuseBody();
    } else if (announced >= 0 && announced <= cap) {
        m_bodyCap = announced;
        m_tooLargeMessage = QStringLiteral("The server sent more than %1 bytes.").arg(announced);
    } else {
        m_bodyCap = cap;
        m_tooLargeMessage = QStringLiteral("The download is larger than %1; the transfer was stopped.").arg(byteSizeText(cap));
        if (announced > cap)
            refuseBody();
    }
    checkBodySize();
}

// Fails as soon as the bytes taken plus those waiting pass the cap, before
// they are read.
void HttpTransfer::checkBodySize()
{
    if (m_bodyCap < 0 || !m_reply || !m_error.isEmpty())
        return;
    if (m_bytesRead + m_reply->bytesAvailable() > m_bodyCap)
        refuseBody();
}

// Also when the reply has already ended: the body waiting in it is refused.
void HttpTransfer::refuseBody()
{
    if (m_finished) {
        if (m_error.isEmpty())
            m_error = m_tooLargeMessage;
        return;
    }
    fail(m_tooLargeMessage);
}

// A connection that closes early can end the reply without an error; the
// length the server announced tells (for bodies sent as they are).
void HttpTransfer::throwIfCutShort() const
{
    const QByteArray encoding = m_reply->rawHeader("Content-Encoding").trimmed().toLower();
    if (!encoding.isEmpty() && encoding != "identity")
        return;
    bool ok = false;
    const qint64 announced = m_reply->rawHeader("Content-Length").trimmed().toLongLong(&ok);
    if (ok && m_bytesRead < announced)
        throw StateError(QStringLiteral("The server sent %1 of %2 bytes.").arg(m_bytesRead).arg(announced));
}

QString HttpTransfer::mediaType() const
{
    if (!m_reply)
        return QString();
    const QByteArray raw = m_reply->rawHeader("Content-Type");
    return QString::fromLatin1(raw.split(';').value(0)).trimmed().toLower();
}

QCoro::Task<void> HttpTransfer::waitForHead()
{
    for (;;) {
        // A reply that ended in a failure (one redirect too many, say) fails
        // here even when the head of its last answer came in.
        if (!m_error.isEmpty() || m_finished)
            throwIfFailed();
        if (m_headReceived)
            co_return;
        co_await changed();
    }
}

QCoro::Task<QByteArray> HttpTransfer::readAll(qint64 cap, QString tooLargeMessage)
{
    co_await waitForHead();
    capBody(cap, true, tooLargeMessage);
    QByteArray body;
    // Room for what the server announced (within the cap), so that a large
    // answer is not copied over and over as it grows.
    if (const qint64 announced = announcedLength(); announced > 0 && announced <= cap)
        body.reserve(announced);
    for (;;) {
        if (!m_error.isEmpty())
            throwIfFailed();
        checkBodySize();
        if (!m_error.isEmpty())
            throwIfFailed();
        const QByteArray chunk = m_reply->readAll();
        m_bytesRead += chunk.size();
        body += chunk;
        if (m_finished) {
            throwIfFailed();
            throwIfCutShort();
            co_return body;
        }
        co_await changed();
    }
}

QCoro::Task<void> HttpTransfer::streamTo(QIODevice* device)
{
    co_await waitForHead();
    capBody(m_limits.maxStreamBytes > 0 ? m_limits.maxStreamBytes : std::numeric_limits<qint64>::max(), false);
    for (;;) {
        if (!m_error.isEmpty())
            throwIfFailed();
        checkBodySize();
        if (!m_error.isEmpty())
            throwIfFailed();
        while (m_reply->bytesAvailable() > 0) {
            const QByteArray chunk = m_reply->read(256 * 1024);
            m_bytesRead += chunk.size();
            if (device->write(chunk) != chunk.size())
                throw StateError(device->errorString());
        }
        if (m_finished) {
            throwIfFailed();
            throwIfCutShort();
            co_return;
        }
        co_await changed();
    }
}

} // namespace melorun
