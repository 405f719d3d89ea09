/*
 * Starts a private Xvfb process and asks it, over short-lived XCB connections, where a window with
 * a given title lies. The constructor blocks until the server has told its display number, and
 * m_name is set only in its last step, so an empty name marks a failed start and m_error holds the
 * reason. Each geometry query opens its own connection and closes it on return, so no X state is
 * kept between calls. The destructor ends the server.
 */
#include "bare_display.h"

#include <QStandardPaths>
#include <QTest>
#include <cstdlib>
#include <memory>
#include <xcb/xcb.h>

namespace melorun::test {

namespace {

// XCB replies come from malloc and belong to the caller, so they are released with free, not
// delete. A null reply is fine: unique_ptr skips its deleter then.
template <typename T>
using Reply = std::unique_ptr<T, decltype(&std::free)>;

template <typename T>
Reply<T> own(T* reply)
{
    return Reply<T>(reply, &std::free);
}

// The length counts four-byte units, so 256 reads at most 1024 bytes of the title. A window
// without the property answers with format 0 and gives an empty name.
QString windowName(xcb_connection_t* connection, xcb_window_t window)
{
    const auto reply = own(xcb_get_property_reply(
        connection, xcb_get_property(connection, 0, window, XCB_ATOM_WM_NAME, XCB_GET_PROPERTY_TYPE_ANY, 0, 256),
        nullptr));
    if (!reply || reply->format != 8)
        return {};
    return QString::fromUtf8(static_cast<const char*>(xcb_get_property_value(reply.get())),
                             xcb_get_property_value_length(reply.get()));
}

} // namespace

bool BareDisplay::available() { return !QStandardPaths::findExecutable(QStringLiteral("Xvfb")).isEmpty(); }

BareDisplay::BareDisplay(QSize screen)
{
    if (!available()) {
        m_error = QStringLiteral("Xvfb is not installed");
        return;
    }
    // -displayfd 1: Xvfb takes a free display number and writes it to its
    // standard output once it accepts connections. -noreset: the server
    // does not reset when its last client leaves, which would refuse a
    // program connecting in that moment (the geometry checks come and go).
    m_server.setProgram(QStandardPaths::findExecutable(QStringLiteral("Xvfb")));
    m_server.setArguments({QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"),
                           QStringLiteral("0"),
                           QStringLiteral("%1x%2x24").arg(screen.width()).arg(screen.height()),
                           QStringLiteral("-nolisten"), QStringLiteral("tcp"), QStringLiteral("-noreset")});
    m_server.start();
    if (!m_server.waitForStarted(10000)) {
        m_error = QStringLiteral("Xvfb did not start: ") + m_server.errorString();
        return;
    }
    QByteArray output;
    // Output can arrive in pieces, so only the newline proves the number complete: "1" followed by
    // "2\n" is display 12. Watching the process state ends the wait early when the server dies.
    const bool told = QTest::qWaitFor(
        [&] {
            output += m_server.readAllStandardOutput();
            return output.contains('\n') || m_server.state() == QProcess::NotRunning;
        },
        30000);
    bool isNumber = false;
    const int number = output.trimmed().toInt(&isNumber);
    // The wait also succeeds when the server has ended, so the text must parse as a number too.
    if (!told || !isNumber) {
        m_error = QStringLiteral("Xvfb told no display number: ") + QString::fromUtf8(output) +
                  QString::fromUtf8(m_server.readAllStandardError());
        return;
    }
    m_name = QStringLiteral(":%1").arg(number);
}

BareDisplay::~BareDisplay()
{
    if (m_server.state() != QProcess::NotRunning) {
        m_server.terminate();
        if (!m_server.waitForFinished(10000)) {
            m_server.kill();
            m_server.waitForFinished(10000);
        }
    }
}

QString BareDisplay::serverOutput()
{
    // Reading empties the process buffer; m_output gathers the text so that repeated calls return
    // all of it.
    m_output += m_server.readAllStandardError();
    return QString::fromUtf8(m_output) + (m_server.state() == QProcess::NotRunning ? QStringLiteral(" [ended]") : QString());
}

std::optional<QRect> BareDisplay::windowGeometry(const QString& title) const
{
    if (!running())
        return std::nullopt;
    int screenNumber = 0;
    xcb_connection_t* connection = xcb_connect(m_name.toUtf8().constData(), &screenNumber);
    // xcb_connect returns an object even on failure, and that must be disconnected as well, so the
    // guard comes before the error check.
    const auto disconnect = std::unique_ptr<xcb_connection_t, decltype(&xcb_disconnect)>(connection, &xcb_disconnect);
    if (xcb_connection_has_error(connection))
        return std::nullopt;
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;
    const auto tree = own(xcb_query_tree_reply(connection, xcb_query_tree(connection, root), nullptr));
    if (!tree)
        return std::nullopt;
    const xcb_window_t* children = xcb_query_tree_children(tree.get());
    // Without a window manager the program's windows are the root's children.
    for (int i = 0; i < xcb_query_tree_children_length(tree.get()); ++i) {
        const xcb_window_t window = children[i];
        const auto attributes =
            own(xcb_get_window_attributes_reply(connection, xcb_get_window_attributes(connection, window), nullptr));
        if (!attributes || attributes->map_state != XCB_MAP_STATE_VIEWABLE || windowName(connection, window) != title)
            continue;
        const auto geometry = own(xcb_get_geometry_reply(connection, xcb_get_geometry(connection, window), nullptr));
        // The window can vanish between two requests, which leaves no reply.
        if (!geometry)
            return std::nullopt;
        return QRect(geometry->x, geometry->y, geometry->width, geometry->height);
    }
    return std::nullopt;
}

} // namespace melorun::test
