/*
 * Turns the admin console's method calls into named commands on a window channel and converts the
 * answers into typed values. A command method builds its argument map and goes through send(),
 * directly or by way of a sendFor... helper that also checks the answer's type; a wrong type there
 * becomes a StateError. In the other direction the channel calls handleCall(), and handleMessage()
 * replaces the cached state or progress and emits a signal. Command answers never touch those
 * cached members: the map returned by saveSettings() leaves state() as it was until a stateUpdate
 * push arrives.
 */
#include "admin/admin_client.h"

#include "base/errors.h"
#include "base/values.h"
#include "core/window_channel.h"

namespace melorun {

namespace {

// Boxes each id so that the list can travel inside an argument map. Order and duplicates are kept,
// and an empty list is sent as an empty list.
QVariantList idList(const QList<qint64>& ids)
{
    QVariantList out;
    out.reserve(ids.size());
    for (qint64 id : ids)
        out.append(id);
    return out;
}

qint64 requireWhole(const QVariant& value, const QString& command)
{
    const std::optional<qint64> n = numberToInt(value);
    if (!n)
        throw StateError(QStringLiteral("Invalid %1 answer: expected a number.").arg(command));
    return *n;
}

QString requireText(const QVariant& value, const QString& command)
{
    if (!isString(value))
        throw StateError(QStringLiteral("Invalid %1 answer: expected a text.").arg(command));
    return value.toString();
}

// One bad element fails the whole answer: the exception leaves the loop and the maps gathered so
// far are dropped.
QList<QVariantMap> mapList(const QVariant& value, const QString& command)
{
    QList<QVariantMap> out;
    for (const QVariant& element : requireList(value, command + QStringLiteral(" answer")))
        out.append(requireMap(element, command + QStringLiteral(" answer element")));
    return out;
}

// The entry's "name", "size" and "url" as the download commands take them.
QVariantMap downloadArgs(const QVariantMap& entry)
{
    // Other keys of the entry are left out. A missing key still goes out, with an invalid QVariant
    // as its value, because that is what QVariantMap::value() returns for an unknown key.
    return QVariantMap{{QStringLiteral("name"), entry.value(QStringLiteral("name"))},
                       {QStringLiteral("size"), entry.value(QStringLiteral("size"))},
                       {QStringLiteral("url"), entry.value(QStringLiteral("url"))}};
}

QVariantMap one(const char* key, const QVariant& value) { return QVariantMap{{QLatin1String(key), value}}; }

} // namespace

AdminClient& AdminClient::instance()
{
    // The static is a pointer and is never deleted, so the destructor does not run at process
    // exit, when the channel may already be gone.
    static AdminClient* client = new AdminClient(channelFactory()(kAdminChannelName));
    return *client;
}

AdminClient::AdminClient(WindowChannel* channel, QObject* parent) : QObject(parent), m_channel(channel)
{
    // The handler captures this, so it must not outlive the client; the destructor takes it off
    // again. A null channel is accepted here, and each command then fails in send().
    if (m_channel)
        m_channel->setWindowHandler(
            [this](const QString& name, const QVariant& payload) { return handleCall(name, payload); });
}

AdminClient::~AdminClient()
{
    // m_channel is a QPointer and reads null if the channel was destroyed first. Otherwise the
    // handler is replaced by an empty one, since a later push would call into a deleted client.
    if (m_channel)
        m_channel->setWindowHandler({});
}

// ---- pushes ----

QCoro::Task<void> AdminClient::handleCall(QString name, QVariant payload)
{
    // There is nothing to wait for: the push is handled before the task is returned. Inside the
    // coroutine an exception from a bad payload is stored in the task and reaches whoever awaits
    // it.
    handleMessage(name, payload);
    co_return;
}

void AdminClient::handleMessage(const QString& name, const QVariant& payload)
{
    if (name == QStringLiteral("stateUpdate")) {
        // The payload is converted in full before the assignment, so a throw leaves the old state
        // in place. Every stateUpdate emits stateChanged(), also when the new state equals the old
        // one.
        m_state = AdminState::fromMap(requireMap(payload, QStringLiteral("stateUpdate")));
        emit stateChanged();
    } else if (name == QStringLiteral("downloadProgress")) {
        std::optional<DownloadProgress> next;
        if (!isNull(payload))
            next = DownloadProgress::fromMap(payload);
        // Repeated progress is dropped without a signal, including a null push while no download
        // is shown. A null push after real progress clears the value and does emit.
        if (next == m_progress)
            return;
        m_progress = std::move(next);
        emit progressChanged();
    }
}

// ---- plumbing ----

QCoro::Task<QVariant> AdminClient::send(QString command, QVariant args)
{
    // A missing channel is reported as a CommandError, the same type a failing command uses, so
    // callers can handle both in one place. The command and arguments are held by value in this
    // coroutine, which keeps them alive until the answer is there.
    QPointer<WindowChannel> channel = m_channel;
    if (!channel)
        throw CommandError(QStringLiteral("MISSING_PLUGIN"), QStringLiteral("The admin channel is gone."));
    co_return co_await channel->invoke(command, args);
}

QCoro::Task<QVariantMap> AdminClient::sendForMap(QString command, QVariant args, bool nullIsEmpty)
{
    const QVariant answer = co_await send(command, args);
    // With nullIsEmpty a null answer counts as "nothing to report" and gives an empty map. Without
    // it, null goes to requireMap() like any other answer.
    if (nullIsEmpty && isNull(answer))
        co_return QVariantMap();
    co_return requireMap(answer, command + QStringLiteral(" answer"));
}

QCoro::Task<QList<QVariantMap>> AdminClient::sendForMaps(QString command, QVariant args)
{
    const QVariant answer = co_await send(command, args);
    // Null and an empty list look the same to the caller. Where the difference matters, as in
    // getLibraryFolders(), the method calls send() itself.
    if (isNull(answer))
        co_return QList<QVariantMap>();
    co_return mapList(answer, command);
}

QCoro::Task<QString> AdminClient::sendForText(QString command, QVariant args)
{
    const QVariant answer = co_await send(command, args);
    co_return isNull(answer) ? QString() : requireText(answer, command);
}

QCoro::Task<bool> AdminClient::sendForFlag(QString command, QVariant args)
{
    const QVariant answer = co_await send(command, args);
    // No answer counts as no. Anything else must be a real bool; a number or a text is not
    // converted.
    if (isNull(answer))
        co_return false;
    if (!isBool(answer))
        throw StateError(QStringLiteral("Invalid %1 answer: expected yes or no.").arg(command));
    co_return answer.toBool();
}

// ---- shell ----

QCoro::Task<void> AdminClient::ready() { co_await send(QStringLiteral("ready")); }
QCoro::Task<void> AdminClient::closeAdmin() { co_await send(QStringLiteral("closeAdmin")); }
QCoro::Task<void> AdminClient::cancelDownload() { co_await send(QStringLiteral("cancelDownload")); }

// ---- settings and income ----

QCoro::Task<QVariantMap> AdminClient::saveSettings(QVariantMap settings)
{
    // Returns the helper's task without being a coroutine itself. That works because the helper
    // takes its parameters by value and so keeps its own copy of the settings.
    return sendForMap(QStringLiteral("saveSettings"), settings, false);
}

QCoro::Task<QVariantMap> AdminClient::resetIncome() { return sendForMap(QStringLiteral("resetIncome"), {}, false); }

QCoro::Task<QVariantMap> AdminClient::dismissDataProblems()
{
    return sendForMap(QStringLiteral("dismissDataProblems"), {}, false);
}

// ---- library ----

QCoro::Task<qint64> AdminClient::refreshLocalSongs()
{
    co_return requireWhole(co_await send(QStringLiteral("refreshLocalSongs")), QStringLiteral("refreshLocalSongs"));
}

QCoro::Task<QList<LocalSongRow>> AdminClient::listLocalSongs()
{
    const QVariant answer = co_await send(QStringLiteral("listLocalSongs"));
    co_return readRecords<LocalSongRow>(answer, QStringLiteral("listLocalSongs answer"));
}

QCoro::Task<qint64> AdminClient::deleteLocalSongs(QList<qint64> ids)
{
    const QVariantMap args = one("ids", idList(ids));
    co_return requireWhole(co_await send(QStringLiteral("deleteLocalSongs"), args), QStringLiteral("deleteLocalSongs"));
}

QCoro::Task<QVariantMap> AdminClient::fixSongFileNames()
{
    return sendForMap(QStringLiteral("fixSongFileNames"), {}, true);
}

QCoro::Task<std::optional<QVariantMap>> AdminClient::importLocalSongs()
{
    // Null is kept apart from an empty map here, so that a cancelled import does not look like one
    // that brought nothing.
    const QVariant answer = co_await send(QStringLiteral("importLocalSongs"));
    if (isNull(answer))
        co_return std::nullopt;
    co_return requireMap(answer, QStringLiteral("importLocalSongs answer"));
}

QCoro::Task<std::optional<QList<QVariantMap>>> AdminClient::getLibraryFolders()
{
    QVariant answer;
    // The try covers just the command. A CommandError, including the one send() throws for a
    // missing channel, becomes nullopt, while a malformed answer still throws from mapList()
    // below. An empty folder list is a real answer and is returned as such.
    try {
        answer = co_await send(QStringLiteral("getLibraryFolders"));
    } catch (const CommandError&) {
        co_return std::nullopt;
    }
    if (isNull(answer))
        co_return std::nullopt;
    co_return mapList(answer, QStringLiteral("getLibraryFolders"));
}

QCoro::Task<QList<QVariantMap>> AdminClient::removeLibraryFolder(QString path)
{
    return sendForMaps(QStringLiteral("removeLibraryFolder"), one("path", path));
}

QCoro::Task<QList<ServerSongRow>> AdminClient::loadServerSongs()
{
    const QVariant answer = co_await send(QStringLiteral("loadServerSongs"));
    co_return readRecords<ServerSongRow>(answer, QStringLiteral("loadServerSongs answer"));
}

QCoro::Task<QVariantMap> AdminClient::downloadSongs(QList<qint64> ids, std::optional<qint64> limit)
{
    // The limit key is always sent, with a null value for no limit. A limit of 0 therefore arrives
    // as 0 and is not taken for "no limit".
    const QVariantMap args{{QStringLiteral("ids"), idList(ids)},
                           {QStringLiteral("limit"), limit ? QVariant(*limit) : QVariant()}};
    return sendForMap(QStringLiteral("downloadSongs"), args, false);
}

// ---- song book documents ----

QCoro::Task<QList<QVariantMap>> AdminClient::listSongbook() { return sendForMaps(QStringLiteral("listSongbook")); }

QCoro::Task<QString> AdminClient::getSongbookHistory()
{
    const QVariant answer = co_await send(QStringLiteral("getSongbookHistory"));
    // A null answer becomes an empty JSON array, so the caller always has text it can parse. An
    // unreadable history is a CommandError and passes through uncaught; turning it into "[]" here
    // would make it look empty.
    co_return isNull(answer) ? QStringLiteral("[]") : requireText(answer, QStringLiteral("getSongbookHistory"));
}

QCoro::Task<void> AdminClient::setSongbookHistory(QString json)
{
    const QVariantMap args = one("json", json);
    co_await send(QStringLiteral("setSongbookHistory"), args);
}

QCoro::Task<QVariantMap> AdminClient::openPdfPreview(QByteArray bytes)
{
    return sendForMap(QStringLiteral("openPdfPreview"), one("bytes", bytes), true);
}

QCoro::Task<QByteArray> AdminClient::renderPdfPage(qint64 index)
{
    const QVariantMap args{{QStringLiteral("index"), index}, {QStringLiteral("width"), qint64(1100)}};
    // Unlike pickPdf() there is no null case: a page was asked for, so an answer without bytes is
    // an error.
    const QVariant answer = co_await send(QStringLiteral("renderPdfPage"), args);
    if (!isBytes(answer))
        throw StateError(QStringLiteral("Invalid renderPdfPage answer: expected an image."));
    co_return answer.toByteArray();
}

QCoro::Task<std::optional<QByteArray>> AdminClient::pickPdf()
{
    const QVariant answer = co_await send(QStringLiteral("pickPdf"));
    if (isNull(answer))
        co_return std::nullopt;
    if (!isBytes(answer))
        throw StateError(QStringLiteral("Invalid pickPdf answer: expected a document."));
    co_return answer.toByteArray();
}

QCoro::Task<std::optional<QString>> AdminClient::savePdf(QByteArray bytes, QString name)
{
    const QVariantMap args{{QStringLiteral("bytes"), bytes}, {QStringLiteral("name"), name}};
    const QVariant answer = co_await send(QStringLiteral("savePdf"), args);
    // Null means that no file was saved and is passed on as nullopt; otherwise the answer must be
    // a text.
    if (isNull(answer))
        co_return std::nullopt;
    co_return requireText(answer, QStringLiteral("savePdf"));
}

QCoro::Task<void> AdminClient::printPdf(QByteArray bytes, QString name, QString paper, qint64 pages)
{
    const QVariantMap args{{QStringLiteral("bytes"), bytes},
                           {QStringLiteral("name"), name},
                           {QStringLiteral("paper"), paper},
                           {QStringLiteral("pages"), pages}};
    co_await send(QStringLiteral("printPdf"), args);
}

// ---- backgrounds and sound fonts ----

QCoro::Task<QList<BackgroundFile>> AdminClient::listBackgrounds()
{
    const QVariant answer = co_await send(QStringLiteral("listBackgrounds"));
    co_return readRecords<BackgroundFile>(answer, QStringLiteral("listBackgrounds answer"));
}

QCoro::Task<qint64> AdminClient::importBackgrounds()
{
    co_return requireWhole(co_await send(QStringLiteral("importBackgrounds")), QStringLiteral("importBackgrounds"));
}

QCoro::Task<bool> AdminClient::deleteBackground(QString name)
{
    return sendForFlag(QStringLiteral("deleteBackground"), one("name", name));
}

QCoro::Task<QList<QVariantMap>> AdminClient::listServerBackgrounds()
{
    return sendForMaps(QStringLiteral("listServerBackgrounds"));
}

QCoro::Task<QString> AdminClient::downloadBackground(QVariantMap entry)
{
    // Gives a null string when the answer is null, so callers should test isEmpty() before using
    // the text.
    return sendForText(QStringLiteral("downloadBackground"), downloadArgs(entry));
}

QCoro::Task<QList<QVariantMap>> AdminClient::listSoundFonts() { return sendForMaps(QStringLiteral("listSoundFonts")); }

QCoro::Task<QVariantMap> AdminClient::importSoundFonts()
{
    return sendForMap(QStringLiteral("importSoundFonts"), {}, true);
}

QCoro::Task<bool> AdminClient::deleteSoundFont(QString name)
{
    return sendForFlag(QStringLiteral("deleteSoundFont"), one("name", name));
}

QCoro::Task<QList<QVariantMap>> AdminClient::listServerSoundFonts()
{
    return sendForMaps(QStringLiteral("listServerSoundFonts"));
}

QCoro::Task<QString> AdminClient::downloadSoundFont(QVariantMap entry)
{
    return sendForText(QStringLiteral("downloadSoundFont"), downloadArgs(entry));
}

// ---- system ----

QCoro::Task<void> AdminClient::powerAction(QString type)
{
    const QVariantMap args = one("type", type);
    co_await send(QStringLiteral("powerAction"), args);
}

QCoro::Task<QVariantMap> AdminClient::getVolume() { return sendForMap(QStringLiteral("getVolume"), {}, true); }

QCoro::Task<QVariantMap> AdminClient::setVolume(qint64 percent)
{
    // The percentage is sent as given. The caller gets the controller's answer map, which is empty
    // when the answer was null.
    return sendForMap(QStringLiteral("setVolume"), one("percent", percent), true);
}

QCoro::Task<QVariantMap> AdminClient::remoteInfo() { return sendForMap(QStringLiteral("remoteInfo"), {}, true); }

QCoro::Task<QString> AdminClient::remoteNewCode() { return sendForText(QStringLiteral("remoteNewCode"), {}); }

QCoro::Task<void> AdminClient::remoteRevokeAll() { co_await send(QStringLiteral("remoteRevokeAll")); }

QCoro::Task<PermissionReport> AdminClient::checkPermissions()
{
    // The raw answer goes straight to fromMap(), without a requireMap() that would name the
    // command; getKarStyle() does the same.
    co_return PermissionReport::fromMap(co_await send(QStringLiteral("checkPermissions")));
}

QCoro::Task<void> AdminClient::requestPermission(QString type)
{
    const QVariantMap args = one("type", type);
    co_await send(QStringLiteral("requestPermission"), args);
}

QCoro::Task<void> AdminClient::scanEspDevices() { co_await send(QStringLiteral("scanEspDevices")); }

QCoro::Task<void> AdminClient::bindEspDevice(EspDeviceEntry device)
{
    // Just the address and the name of the entry are sent; its other fields, if it has any, stay
    // on this side.
    const QVariantMap args{{QStringLiteral("address"), device.address}, {QStringLiteral("name"), device.name}};
    co_await send(QStringLiteral("bindEspDevice"), args);
}

QCoro::Task<void> AdminClient::unbindEspDevice() { co_await send(QStringLiteral("unbindEspDevice")); }

QCoro::Task<QVariantMap> AdminClient::checkForUpdate()
{
    return sendForMap(QStringLiteral("checkForUpdate"), {}, false);
}

QCoro::Task<QVariantMap> AdminClient::downloadAndInstallUpdate()
{
    return sendForMap(QStringLiteral("downloadAndInstallUpdate"), {}, false);
}

QCoro::Task<KarStyle> AdminClient::getKarStyle()
{
    co_return KarStyle::fromMap(co_await send(QStringLiteral("getKarStyle")));
}

} // namespace melorun
