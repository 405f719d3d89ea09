/*
 * Turns phone commands and key presses into edits of one typed number, which is held by the target
 * and not here. handleKey translates a key into the same command map a phone would send and passes
 * it to handleRemoteCommand, so both sources share one path; only the tempo keys go around it.
 * handleRemoteCommand does not check whether the customer screen is in front: its two callers here
 * do that first, and a new caller would have to as well.
 */
#include "home/remote_entry.h"

#include "base/detached.h"
#include "base/log.h"
#include "base/values.h"
#include "home/hardware_keyboard.h"
#include "home/home_client.h"
#include "home/home_screen_state.h"

#include <QStringList>
#include <cmath>

namespace melorun {

namespace {

const QString kT = QStringLiteral("t");
const QString kD = QStringLiteral("d");

QVariantMap command(const QString& t) { return {{kT, t}}; }

// A channel value the way the log shows it: texts bare, numbers in decimal,
// lists in brackets and maps in braces.
QString valueText(const QVariant& v)
{
    if (isNull(v))
        return QStringLiteral("null");
    if (isMap(v)) {
        QStringList parts;
        const QVariantMap m = v.toMap();
        // QVariantMap is sorted by key, so the same map gives the same text each time.
        for (auto it = m.cbegin(); it != m.cend(); ++it)
            parts.append(it.key() + QStringLiteral(": ") + valueText(it.value()));
        return QLatin1Char('{') + parts.join(QStringLiteral(", ")) + QLatin1Char('}');
    }
    if (isList(v)) {
        QStringList parts;
        for (const QVariant& e : v.toList())
            parts.append(valueText(e));
        return QLatin1Char('[') + parts.join(QStringLiteral(", ")) + QLatin1Char(']');
    }
    if (isBool(v))
        return v.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    if (isInteger(v))
        return QString::number(v.toLongLong());
    if (isNumber(v)) {
        const double d = v.toDouble();
        // Whole doubles keep a ".0" that sets them apart from integers: 5.0 gives "5.0", while 0.1
        // gives all 17 digits, "0.10000000000000001". The limit keeps the value well inside
        // qint64, and isfinite keeps infinity and NaN out of the cast.
        if (std::isfinite(d) && d == std::trunc(d) && std::abs(d) < 1e15)
            return QString::number(qint64(d)) + QStringLiteral(".0");
        return QString::number(d, 'g', 17);
    }
    return v.toString();
}

// Both symbols of the key count, so on a US layout + works with or without Shift; isMinus does the
// same for its key.
bool isPlus(const HardwareKey& key) { return key.key == Qt::Key_Equal || key.key == Qt::Key_Plus; }
bool isMinus(const HardwareKey& key) { return key.key == Qt::Key_Minus || key.key == Qt::Key_Underscore; }
bool isClear(const HardwareKey& key)
{
    if (key.key == Qt::Key_Delete || key.key == Qt::Key_Escape)
        return true;
    // The keypad's decimal key, whichever separator the layout gives it.
    return key.isKeypad() && (key.key == Qt::Key_Period || key.key == Qt::Key_Comma);
}
// Qt reports the main key as Key_Return and the keypad's as Key_Enter.
bool isEnter(const HardwareKey& key) { return key.key == Qt::Key_Return || key.key == Qt::Key_Enter; }

} // namespace

// Both references are kept but not owned, so client and target must outlive this object.
RemoteEntry::RemoteEntry(HomeClient& client, RemoteEntryTarget& target, QObject* parent)
    : QObject(parent), m_client(client), m_target(target)
{
    // Phone keys, like the keyboard, only act while the customer screen is in
    // front: behind the passcode gate or the admin console nobody sees the
    // number being typed, and nothing may be inserted from there.
    connect(&client, &HomeClient::remoteCommand, this, [this](const QVariantMap& command) {
        if (m_client.interactive())
            handleRemoteCommand(command);
    });
    m_keyHandler = HardwareKeyboard::instance().addHandler([this](const HardwareKey& key) { return handleKey(key); });
}

// The handler captured this, so it has to be withdrawn before the object is gone. The signal
// connection needs no such step, since Qt ends it with the object.
RemoteEntry::~RemoteEntry() { HardwareKeyboard::instance().removeHandler(m_keyHandler); }

QString RemoteEntry::commandText(const QVariantMap& command)
{
    QStringList parts;
    // Written first by hand, because the sorted map would put "d" before "t".
    if (command.contains(kT))
        parts.append(kT + QStringLiteral(": ") + valueText(command.value(kT)));
    for (auto it = command.cbegin(); it != command.cend(); ++it)
        if (it.key() != kT)
            parts.append(it.key() + QStringLiteral(": ") + valueText(it.value()));
    return QLatin1Char('{') + parts.join(QStringLiteral(", ")) + QLatin1Char('}');
}

void RemoteEntry::handleRemoteCommand(const QVariantMap& command)
{
    // Logging and showing the controls come before any check, so an unknown or malformed command
    // does both as well.
    logLine(QStringLiteral("remote command: ") + commandText(command));
    m_target.showControls();

    const QVariant t = command.value(kT);
    if (!isString(t))
        return;
    const QString kind = t.toString();
    if (kind == QLatin1String("digit")) {
        // A value that cannot be converted becomes -1 and is dropped like 10 would be; the number
        // and the timer stay untouched.
        const qint64 d = numberToInt(command.value(kD)).value_or(-1);
        if (d < 0 || d > 9)
            return;
        // Nothing here waits for the request, so the typed number changes without a delay.
        detached(m_client.playDigit(d), QStringLiteral("playDigit"));
        m_target.setTypedNumber(appendDigit(m_target.typedNumber(), int(d)));
        m_target.restartEntryTimer();
    } else if (kind == QLatin1String("back")) {
        const QString typed = m_target.typedNumber();
        // "123" becomes "12". With nothing typed the number stays empty, but the timer still
        // starts over.
        if (!typed.isEmpty())
            m_target.setTypedNumber(typed.chopped(1));
        m_target.restartEntryTimer();
    } else if (kind == QLatin1String("clear")) {
        // Empties the number but keeps the entry active, unlike endEntry.
        m_target.setTypedNumber(QString());
        m_target.restartEntryTimer();
    } else if (kind == QLatin1String("add")) {
        // A match is sent off as a list of one id and the entry ends without waiting for the
        // outcome. Without a match the typed number stays, so it can be corrected.
        if (const std::optional<SongSummary> match = bestMatch(m_client.songs(), m_target.typedNumber())) {
            const QList<qint64> ids{match->id};
            detached(m_client.insertSelected(ids), QStringLiteral("insertSelected"));
            m_target.endEntry();
        } else {
            m_target.restartEntryTimer();
        }
    }
}

bool RemoteEntry::handleKey(const HardwareKey& key)
{
    // Releases are never claimed, not even for keys whose press was handled.
    if (key.kind == HardwareKey::Kind::up)
        return false;
    if (!m_client.interactive() || HardwareKeyboard::focusInTextField())
        return false;
    // False from here on means the repeat of a held key. Apart from Backspace, the branches claim
    // such an event without acting on it, so holding 5 types a single digit.
    const bool down = key.isDown();

    // The tempo keys go straight to the controller: no log line, no entry.
    if (isPlus(key) || isMinus(key)) {
        if (down)
            detached(m_client.karTempo(isPlus(key) ? 1 : -1), QStringLiteral("karTempo"));
        return true;
    }
    // The test is whether there is a digit, not its value, so 0 counts too.
    if (const std::optional<int> digit = digitOfKey(key)) {
        if (down)
            handleRemoteCommand({{kT, QStringLiteral("digit")}, {kD, qint64(*digit)}});
        return true;
    }
    if (key.key == Qt::Key_Backspace) {
        // Held down, it keeps deleting.
        handleRemoteCommand(command(QStringLiteral("back")));
        return true;
    }
    if (isClear(key)) {
        if (down)
            handleRemoteCommand(command(QStringLiteral("clear")));
        return true;
    }
    if (isEnter(key)) {
        // Acting on the first press only keeps a held Enter from asking for the song again and
        // again.
        if (down)
            handleRemoteCommand(command(QStringLiteral("add")));
        return true;
    }
    return false;
}

} // namespace melorun
