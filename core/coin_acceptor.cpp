/*
 * Keeps a bound serial port open and turns its bytes into pulse counts. bind() stores the address
 * and calls connect(), which opens a stream whose signals lead to onData() and onClosed(). A
 * failed opening or a closed stream starts a one-shot timer that calls connect() again. The stored
 * address governs all of this: while it is empty, nothing is opened or retried. The callbacks run
 * inside these methods, so they may change the state before the caller goes on.
 */
#include "core/coin_acceptor.h"

#include "base/clock.h"
#include "base/errors.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <cmath>

namespace melorun {

namespace {

// connect() compares m_status with these texts, and the header's initial "Not bound" must stay
// equal to the first.
const QString kNotBound = QStringLiteral("Not bound");
const QString kConnecting = QStringLiteral("Connecting");
const QString kConnected = QStringLiteral("Connected");
const QString kDisconnected = QStringLiteral("Disconnected");

// A JSON number as a pulse count: 0 or more, integer part only, and small
// enough for a 64-bit signed integer.
std::optional<qint64> countFromJson(const QJsonValue& value)
{
    if (!value.isDouble())
        return std::nullopt;
    // Whole numbers are taken as 64-bit integers, because a double would round those above 2^53,
    // such as 9007199254740993.
    const QVariant raw = value.toVariant();
    if (raw.typeId() == QMetaType::LongLong) {
        const qint64 whole = raw.toLongLong();
        return whole >= 0 ? std::optional<qint64>(whole) : std::nullopt;
    }
    const double d = value.toDouble();
    // The limit is 2^63, the first double that no longer fits; converting it to qint64 would be
    // undefined. 7.9 passes and becomes 7.
    if (!std::isfinite(d) || d < 0 || d >= 9223372036854775808.0)
        return std::nullopt;
    return qint64(std::trunc(d));
}

// The line as one JSON value, when it is one.
std::optional<QJsonValue> parseJsonValue(const QString& line)
{
    // QJsonDocument takes only objects and arrays at the top: wrap the line.
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson("[" + line.toUtf8() + "]", &error);
    // "7" is parsed as "[7]" and has one element; "1,2" would give two and is refused.
    if (error.error != QJsonParseError::NoError || !doc.isArray() || doc.array().size() != 1)
        return std::nullopt;
    return doc.array().at(0);
}

// Trims spaces, tabs and carriage returns at both ends.
QString trimLine(const QString& text)
{
    auto isBlank = [](QChar c) { return c == u' ' || c == u'\t' || c == u'\r'; };
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && isBlank(text.at(begin)))
        ++begin;
    while (end > begin && isBlank(text.at(end - 1)))
        --end;
    return text.mid(begin, end - begin);
}

} // namespace

// Tries JSON first and the text pattern second. JSON without a usable count also goes on to the
// pattern, which only accepts a line ending in digits after an optional word and separator.
std::optional<qint64> parseCoinLine(const QString& line)
{
    if (line.isEmpty())
        return std::nullopt;
    if (const std::optional<QJsonValue> json = parseJsonValue(line)) {
        std::optional<qint64> count;
        if (json->isObject()) {
            const QJsonObject object = json->toObject();
            QJsonValue entry = object.value(QStringLiteral("c"));
            if (entry.isUndefined() || entry.isNull())
                entry = object.value(QStringLiteral("count"));
            count = countFromJson(entry);
        } else {
            count = countFromJson(*json);
        }
        if (count)
            return count;
    }
    // "COUNT=7" and "c 7" both capture "7". "007" is not valid JSON, but matches here and gives 7.
    static const QRegularExpression pattern(QStringLiteral("^(?:coins?|c|count)?\\s*[:=]?\\s*(\\d+)$"),
                                            QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch match = pattern.match(line);
    if (!match.hasMatch())
        return std::nullopt;
    bool ok = false;
    // Digits too large for 64 bits clear ok, and the line then counts as no report.
    const qint64 value = match.capturedView(1).toLongLong(&ok);
    return ok ? std::optional<qint64>(value) : std::nullopt;
}

CoinAcceptor::CoinAcceptor(QObject* parent) : QObject(parent) {}

CoinAcceptor::~CoinAcceptor()
{
    cancelReconnect();
    if (m_stream) {
        // Disconnected before stop(), so that a closed signal cannot reach onClosed() during
        // destruction.
        m_stream->disconnect(this);
        m_stream->stop();
        m_stream.reset();
    }
}

bool CoinAcceptor::isReconnectPending() const { return m_reconnectTimer && m_reconnectTimer->isActive(); }

void CoinAcceptor::bind(const QString& address)
{
    m_address = address;
    cancelReconnect();
    connect();
}

void CoinAcceptor::unbind()
{
    // Cleared first, since onClosed() and scheduleReconnect() take an empty address as the sign to
    // do nothing more.
    m_address.clear();
    cancelReconnect();
    close();
    m_status = kNotBound;
    m_lastError.clear();
    notifyStatus();
}

void CoinAcceptor::connect()
{
    if (m_address.isEmpty())
        return;
    close();
    // A line cut short by the previous connection must not join the first
    // line of this one.
    m_lineBuffer.clear();
    m_decoder.resetState();
    m_status = kConnecting;
    m_lastError.clear();
    notifyStatus();
    // The status callback may have unbound or rebound the port meanwhile.
    if (m_status != kConnecting || m_address.isEmpty())
        return;
    try {
        std::unique_ptr<SerialStream> stream = openSerialPort(m_address);
        // Connected before start(), so that nothing the stream reports from then on is missed. If
        // start() throws, the local pointer deletes the stream and m_stream stays empty.
        QObject::connect(stream.get(), &SerialStream::dataReceived, this, &CoinAcceptor::onData);
        QObject::connect(stream.get(), &SerialStream::closed, this, [this] { onClosed(); });
        stream->start();
        m_stream = std::move(stream);
        m_status = kConnected;
        notifyStatus();
    } catch (const StateError& e) {
        m_status = kDisconnected;
        // Said so that the operator knows which port and what to check.
        m_lastError = QStringLiteral("Coin box on ") + m_address + QStringLiteral(" is unplugged or switched off: ") +
                      e.message;
        notifyStatus();
        scheduleReconnect();
    } catch (...) {
        m_status = kDisconnected;
        m_lastError = errorText(std::current_exception());
        notifyStatus();
        scheduleReconnect();
    }
}

void CoinAcceptor::close()
{
    if (!m_stream)
        return;
    // Emptying m_stream first makes a nested close() return at once. The status is left alone;
    // callers set it.
    std::unique_ptr<SerialStream> stream = std::move(m_stream);
    // Without this, a closed signal sent by stop() would run onClosed() and schedule a reconnect.
    stream->disconnect(this);
    try {
        stream->stop();
    } catch (...) {
    }
    // The stream may be the sender of the signal being handled: delete it later.
    stream.release()->deleteLater();
}

void CoinAcceptor::scheduleReconnect()
{
    // At most one attempt is pending: a new one replaces the old and restarts the wait.
    cancelReconnect();
    if (m_address.isEmpty())
        return;
    ClockTimer* timer = currentClock().createTimer(this);
    timer->setSingleShot(true);
    QObject::connect(timer, &ClockTimer::timeout, this, [this, timer] {
        // Cleared before connect(), so isReconnectPending() is false during the attempt. A failure
        // there schedules the next one, which keeps the retries going.
        if (m_reconnectTimer == timer)
            m_reconnectTimer.clear();
        timer->deleteLater();
        connect();
    });
    m_reconnectTimer = timer;
    timer->start(kReconnectMs);
}

void CoinAcceptor::cancelReconnect()
{
    if (!m_reconnectTimer)
        return;
    ClockTimer* timer = m_reconnectTimer;
    m_reconnectTimer.clear();
    timer->stop();
    timer->disconnect(this);
    timer->deleteLater();
}

void CoinAcceptor::onClosed()
{
    close();
    if (m_address.isEmpty())
        return;
    m_status = kDisconnected;
    // If the callback unbinds here, scheduleReconnect() finds no address and starts no timer.
    notifyStatus();
    scheduleReconnect();
}

void CoinAcceptor::onData(const QByteArray& bytes)
{
    // The decoder keeps a UTF-8 character split between two chunks until its remaining bytes
    // arrive.
    m_lineBuffer += m_decoder.decode(bytes);
    for (;;) {
        const qsizetype newline = m_lineBuffer.indexOf(u'\n');
        if (newline < 0)
            break;
        const QString line = trimLine(m_lineBuffer.left(newline));
        // The line leaves the buffer before onCount runs. For "coins: 1" followed by "2\r\n7", 12
        // is reported and "7" waits for its newline.
        m_lineBuffer.remove(0, newline + 1);
        if (const std::optional<qint64> count = parseCoinLine(line); count && onCount)
            onCount(*count);
    }
    // Only an unfinished line is left here; dropping it above 4096 characters bounds the memory
    // when no newline comes.
    if (m_lineBuffer.size() > kMaxLineBuffer)
        m_lineBuffer.clear();
}

void CoinAcceptor::notifyStatus()
{
    if (onStatus)
        onStatus();
}

} // namespace melorun
