/*
 * Keeps the pairing code and one token per paired phone in memory and mirrors them to a JSON file.
 * load() fills the store and makes a code if none was read. Later changes are made in memory
 * first, then written, and undone from a copy taken beforehand if the write fails; newCode() and
 * revokeAll() report that by throwing, issueToken() by an empty result and onSaveFailed. m_order
 * keeps the pairing order and has to list the same ids as m_tokens. The free functions supply
 * hashing, random tokens and text comparison.
 */
#include "core/remote_pairing.h"

#include "base/atomic_file.h"
#include "base/data_folders.h"
#include "base/errors.h"
#include "base/log.h"
#include "base/json.h"
#include "base/values.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QMessageAuthenticationCode>
#include <QRandomGenerator>
#include <QRegularExpression>

namespace melorun {

// Key and message are both used as UTF-8 text, so a token in hex serves as its characters, not as
// the bytes it spells. The result is 64 lowercase hex digits.
QString hmacSha256Hex(const QString& key, const QString& message)
{
    return QString::fromLatin1(
        QMessageAuthenticationCode::hash(message.toUtf8(), key.toUtf8(), QCryptographicHash::Sha256).toHex());
}

// Gives two hex digits per byte, so 16 bytes make 32 characters. A count of zero or less gives an
// empty text.
QString randomHex(int bytes)
{
    QByteArray data(qMax(0, bytes), Qt::Uninitialized);
    for (int i = 0; i < data.size(); ++i)
        data[i] = char(QRandomGenerator::system()->bounded(256));
    return QString::fromLatin1(data.toHex());
}

// Goes through the full length of the longer text without stopping early, so the time taken does
// not show where the first difference lies.
bool constantTimeEquals(const QString& a, const QString& b)
{
    const QByteArray x = a.toUtf8();
    const QByteArray y = b.toUtf8();
    // Starting with the length difference keeps a text from equalling itself with zero bytes
    // added, since the shorter one is padded with zeros below.
    unsigned diff = unsigned(x.size() ^ y.size());
    const qsizetype n = qMax(x.size(), y.size());
    for (qsizetype i = 0; i < n; ++i) {
        const unsigned char cx = i < x.size() ? uchar(x[i]) : 0;
        const unsigned char cy = i < y.size() ? uchar(y[i]) : 0;
        diff |= unsigned(cx ^ cy);
    }
    return diff == 0;
}

RemotePairingStore::RemotePairingStore() : m_file(remoteFile()) {}

RemotePairingStore::RemotePairingStore(QString file) : m_file(std::move(file)) {}

QString RemotePairingStore::remoteFile() { return appDataFolder() + QStringLiteral("/remote.json"); }

namespace {
// Whether a member is an object whose every value is a text.
bool isObjectOfTexts(const QJsonValue& value)
{
    // A missing member is not an object either, so it fails here; an empty object passes.
    if (!value.isObject())
        return false;
    const QJsonObject object = value.toObject();
    for (auto it = object.constBegin(); it != object.constEnd(); ++it) {
        if (!it.value().isString())
            return false;
    }
    return true;
}

DataFile remoteDataFile(const QString& path)
{
    return DataFile(path, requireRemoteFile, QStringLiteral("remote pairing load"));
}
} // namespace

// Throws on the first rule the content breaks. Both "tokens" and "names" have to be present, even
// if empty, and the code has to lie between 100000 and 999999, the range makeCode() draws from.
void requireRemoteFile(const QByteArray& content)
{
    requireJsonObject(content);
    const QJsonObject object = QJsonDocument::fromJson(content).object();
    static const QRegularExpression sixDigits(QRegularExpression::anchoredPattern(QStringLiteral("[1-9][0-9]{5}")));
    const QJsonValue code = object.value(QStringLiteral("code"));
    if (!code.isString() || !sixDigits.match(code.toString()).hasMatch())
        throw StateError(QStringLiteral("\"code\" is not a pairing code of six digits"));
    for (const QString& key : {QStringLiteral("tokens"), QStringLiteral("names")}) {
        if (!isObjectOfTexts(object.value(key)))
            throw StateError(QStringLiteral("\"%1\" is not an object of texts").arg(key));
    }
}

void RemotePairingStore::load()
{
    // Emptied first, so a second load() does not mix old devices with those in the file.
    m_code.clear();
    forgetDevices();
    m_loadProblem.reset();
    try {
        const DataFileLoad loaded = remoteDataFile(m_file).load();
        m_loadProblem = loaded.problem;
        if (loaded.content) {
            const QVariantMap obj = parseJson(*loaded.content).toMap();
            m_code = jsonValueText(obj.value(QStringLiteral("code")));
            const QVariantMap tokens = obj.value(QStringLiteral("tokens")).toMap();
            // The file's order is the pairing order; a map would sort the ids.
            QStringList order = jsonMemberNames(*loaded.content, {QStringLiteral("tokens")});
            // Ids missing from the order list go to the end, so no token is lost; the loop below
            // skips listed ids that have no token.
            for (auto it = tokens.begin(); it != tokens.end(); ++it)
                if (!order.contains(it.key()))
                    order.append(it.key());
            for (const QString& id : order) {
                if (!tokens.contains(id))
                    continue;
                m_order.append(id);
                m_tokens.insert(id, jsonValueText(tokens.value(id)));
            }
            const QVariantMap names = obj.value(QStringLiteral("names")).toMap();
            for (auto it = names.begin(); it != names.end(); ++it)
                m_names.insert(it.key(), jsonValueText(it.value()));
        }
    } catch (...) {
        // The folder could not be made: what was read so far stays.
        logFailure(QStringLiteral("remote pairing load"), errorText(std::current_exception()));
    }
    // makeCode() also forgets all devices, so tokens read without a code are dropped. A failed
    // save is only logged and reported, and the new code stays in use.
    if (m_code.isEmpty()) {
        makeCode();
        saveOrLog();
    }
}

void RemotePairingStore::save(DataFile::Backup backup) const
{
    OrderedMembers tokens;
    OrderedMembers names;
    for (const QString& id : m_order) {
        tokens.append({id, m_tokens.value(id)});
        if (m_names.contains(id))
            names.append({id, m_names.value(id)});
    }
    // Names whose id has no token are written after the others, so a save does not lose them.
    for (auto it = m_names.begin(); it != m_names.end(); ++it)
        if (!m_tokens.contains(it.key()))
            names.append({it.key(), it.value()});
    // Put together by hand so the tokens stay in pairing order, which load() reads back from the
    // text.
    QByteArray json = "{\"code\":" + compactJson(m_code) + ",\"tokens\":" + compactJsonObject(tokens) +
                      ",\"names\":" + compactJsonObject(names) + "}";
    remoteDataFile(m_file).write(json, backup);
}

void RemotePairingStore::saveOrLog() const
{
    try {
        save();
    } catch (...) {
        const QString why = errorText(std::current_exception());
        logFailure(QStringLiteral("remote pairing save"), why);
        if (onSaveFailed)
            onSaveFailed(why);
    }
}

// The copy has to be taken before the change. On failure memory goes back to it, and the caller
// gets an error to show.
void RemotePairingStore::saveOrRestore(const RemotePairingStore& before, DataFile::Backup backup)
{
    try {
        save(backup);
    } catch (...) {
        const QString why = errorText(std::current_exception());
        logFailure(QStringLiteral("remote pairing save"), why);
        restore(before);
        throw CommandError(QStringLiteral("SAVE_FAILED"), QStringLiteral("The pairing could not be saved: ") + why);
    }
}

void RemotePairingStore::makeCode()
{
    // The upper bound is excluded, so the code runs from 100000 to 999999 and has six digits with
    // no leading zero.
    m_code = QString::number(QRandomGenerator::system()->bounded(100000, 1000000));
    forgetDevices();
}

QString RemotePairingStore::newCode()
{
    const RemotePairingStore before = *this;
    makeCode();
    saveOrRestore(before, DataFile::Backup::takeNew);
    return m_code;
}

std::optional<QString> RemotePairingStore::issueToken(const QString& id, const QString& name)
{
    const RemotePairingStore before = *this;
    const QString token = randomHex(16);
    // A phone that pairs again keeps its place in the order and gets a new token and name.
    if (!m_tokens.contains(id))
        m_order.append(id);
    m_tokens.insert(id, token);
    m_names.insert(id, name);
    try {
        save();
    } catch (...) {
        const QString why = errorText(std::current_exception());
        logFailure(QStringLiteral("remote pairing save"), why);
        // Undone before the callback runs, so the callback sees the earlier state.
        restore(before);
        if (onSaveFailed)
            onSaveFailed(why);
        return std::nullopt;
    }
    return token;
}

std::optional<QString> RemotePairingStore::tokenFor(const QString& id) const
{
    const auto it = m_tokens.constFind(id);
    if (it == m_tokens.constEnd())
        return std::nullopt;
    return it.value();
}

// The pairing code is kept; only the devices go.
void RemotePairingStore::revokeAll()
{
    const RemotePairingStore before = *this;
    forgetDevices();
    saveOrRestore(before, DataFile::Backup::takeNew);
}

// Gives one entry per paired device in pairing order, with "Remote" where no name is stored.
QStringList RemotePairingStore::deviceNames() const
{
    QStringList out;
    for (const QString& id : m_order)
        out.append(m_names.contains(id) ? m_names.value(id) : QStringLiteral("Remote"));
    return out;
}

// Takes back only the pairing data; the file path, load problem and callback stay as they are.
void RemotePairingStore::restore(const RemotePairingStore& before)
{
    m_code = before.m_code;
    m_order = before.m_order;
    m_tokens = before.m_tokens;
    m_names = before.m_names;
}

// Cleared together because an id left in only one of them would break the match between order and
// tokens.
void RemotePairingStore::forgetDevices()
{
    m_order.clear();
    m_tokens.clear();
    m_names.clear();
}

} // namespace melorun
