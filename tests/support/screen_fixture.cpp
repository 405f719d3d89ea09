/*
 * Drives screens from a test and records what they ask of their controller. prepareUi() comes
 * first, as it installs the two recording channels that screens made later talk to. A test then
 * shows a widget, finds parts of it by text or tooltip, and sends clicks or keys. These helpers
 * run pending events before they return, so their effects can be checked at once in the widgets or
 * in a channel's recorded commands. The picture helpers supply a drawn video frame and save
 * widgets as PNG files.
 */
#include "support/screen_fixture.h"

#include "home/animations.h"
#include "home/app_fonts.h"
#include "base/assets.h"
#include "support/async.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QLinearGradient>
#include <QPainter>
#include <QTest>
#include <QWindow>

namespace melorun::test {

// ---- recording channel ----

RecordingChannel::RecordingChannel(const QString& name, QObject* parent)
    : WindowChannel(
          name, [this](const QString& command, const QVariant& args) { return answer(command, args); }, parent)
{
}

// The parameters are taken by value because a coroutine keeps its own copies of them, while
// references could dangle once the caller has moved on.
QCoro::Task<QVariant> RecordingChannel::answer(QString name, QVariant args)
{
    // Recording comes before the failure check, so a command that fails still shows up in names(),
    // count() and lastArgs().
    commands.append({name, args});
    // A failure set for a name wins over a reply for it; after unfail() the stored reply is
    // answered again. The throw happens inside the coroutine, so it reaches whoever awaits the
    // task.
    if (auto it = m_failures.constFind(name); it != m_failures.constEnd())
        throw CommandError(it->code, it->message);
    // A name without a reply gives an invalid QVariant.
    co_return m_replies.value(name);
}

QStringList RecordingChannel::names() const
{
    QStringList out;
    for (const Command& c : commands)
        out.append(c.name);
    return out;
}

int RecordingChannel::count(const QString& name) const
{
    int n = 0;
    for (const Command& c : commands)
        n += c.name == name;
    return n;
}

QVariant RecordingChannel::lastArgs(const QString& name) const
{
    // Searches from the newest command back, so the first match is the latest call.
    for (auto it = commands.crbegin(); it != commands.crend(); ++it)
        if (it->name == name)
            return it->args;
    return QVariant();
}

void RecordingChannel::push(const QString& name, const QVariant& payload)
{
    awaitTask(send(name, payload));
}

RecordingChannel& homeChannel()
{
    // Built on the first call and kept until the process ends, so commands, replies and failures
    // set by one test are still there in the next unless it removes them. clear() empties the
    // command list but leaves replies and failures.
    static RecordingChannel* channel = new RecordingChannel(kHomeChannelName);
    return *channel;
}

RecordingChannel& adminChannel()
{
    static RecordingChannel* channel = new RecordingChannel(kAdminChannelName);
    return *channel;
}

void prepareUi()
{
    setAnimationsEnabled(false);
    setAppAssetsFolder(QStringLiteral(MELORUN_SOURCE_DIR "/assets"));
    registerAppFonts();
    channelFactory() = controllerChannelFactory(&homeChannel(), &adminChannel());
}

// ---- finding and touching ----

namespace {

// Widgets other than buttons and labels give an empty string, so looking for an empty text matches
// plain containers too.
QString textOf(QWidget* w)
{
    if (auto* b = qobject_cast<QAbstractButton*>(w))
        return b->text();
    if (auto* l = qobject_cast<QLabel*>(w))
        return l->text();
    return QString();
}

// For a descendant, isVisibleTo() asks whether it would be visible if root were shown. A search
// therefore works before the window is on screen, yet skips pages and widgets that are hidden
// inside root.
bool shownWithin(QWidget* w, QWidget* root) { return w == root ? w->isVisible() || !w->isWindow() : w->isVisibleTo(root); }

} // namespace

QWidget* findByText(QWidget* root, const QString& text)
{
    if (!root)
        return nullptr;
    // The root is matched by text alone, without a visibility check.
    if (textOf(root) == text)
        return root;
    for (QWidget* w : root->findChildren<QWidget*>())
        if (shownWithin(w, root) && textOf(w) == text)
            return w;
    return nullptr;
}

QWidget* findByToolTip(QWidget* root, const QString& text)
{
    if (!root)
        return nullptr;
    // Looks at descendants only; a tooltip on root itself is not matched.
    for (QWidget* w : root->findChildren<QWidget*>())
        if (shownWithin(w, root) && w->toolTip() == text)
            return w;
    return nullptr;
}

QStringList visibleTexts(QWidget* root)
{
    QStringList out;
    if (!root)
        return out;
    // As findChildren() leaves out root, its own text is not in the list.
    for (QWidget* w : root->findChildren<QWidget*>()) {
        const QString t = textOf(w);
        if (!t.isEmpty() && shownWithin(w, root))
            out.append(t);
    }
    return out;
}

void tap(QWidget* widget)
{
    // Fails the test with a message instead of passing a null pointer to the click, so the result
    // of a search can be handed over directly.
    if (!widget)
        throw std::runtime_error("tap on a missing widget");
    QTest::mouseClick(widget, Qt::LeftButton, Qt::NoModifier, widget->rect().center());
    // Runs work the click has queued, such as queued slots and repaints, before the caller checks
    // the result.
    QCoreApplication::processEvents();
}

bool tapText(QWidget* root, const QString& text)
{
    QWidget* w = findByText(root, text);
    if (!w)
        return false;
    tap(w);
    return true;
}

namespace {

QWindow* windowOf(QWidget* widget)
{
    // A widget has no window handle until its native window is created, which normally happens
    // when it is shown.
    QWindow* handle = widget ? widget->window()->windowHandle() : nullptr;
    if (!handle)
        throw std::runtime_error("keys need a shown window");
    return handle;
}

QString keyText(Qt::Key key, const QString& text)
{
    // Digit keys get their character when the caller gives no text: Key_7 is 7 past Key_0 and
    // becomes "7". Other keys keep an empty text, so typing a letter into a field needs the text
    // passed in.
    if (text.isEmpty() && key >= Qt::Key_0 && key <= Qt::Key_9)
        return QString(QChar('0' + (key - Qt::Key_0)));
    return text;
}

} // namespace

void pressKey(QWidget* window, Qt::Key key, Qt::KeyboardModifiers modifiers, const QString& text)
{
    QWindow* handle = windowOf(window);
    const QString t = keyText(key, text);
    QTest::sendKeyEvent(QTest::Press, handle, key, t, modifiers);
    QTest::sendKeyEvent(QTest::Release, handle, key, t, modifiers);
    QCoreApplication::processEvents();
}

void holdKey(QWidget* window, Qt::Key key, int repeats, Qt::KeyboardModifiers modifiers)
{
    QWindow* handle = windowOf(window);
    const QString t = keyText(key, QString());
    // The first press and the last release are not marked as repeats. With repeats = 3 this sends
    // eight events: the press, three release/press pairs and the final release.
    qt_handleKeyEvent(handle, QEvent::KeyPress, key, modifiers, t, false);
    // A held key repeats as release/press pairs marked as repeats, as the system sends it.
    for (int i = 0; i < repeats; ++i) {
        qt_handleKeyEvent(handle, QEvent::KeyRelease, key, modifiers, t, true);
        qt_handleKeyEvent(handle, QEvent::KeyPress, key, modifiers, t, true);
    }
    qt_handleKeyEvent(handle, QEvent::KeyRelease, key, modifiers, t, false);
    QCoreApplication::processEvents();
}

// ---- dialogs ----

QDialog* waitForDialog(int timeoutMs)
{
    QDialog* found = nullptr;
    (void)QTest::qWaitFor(
        [&] {
            // The loop does not stop at a match, so with several visible dialogs the last one in
            // the list is returned.
            for (QWidget* w : QApplication::topLevelWidgets())
                if (auto* d = qobject_cast<QDialog*>(w); d && d->isVisible())
                    found = d;
            return found != nullptr;
        },
        timeoutMs);
    // Still null after a timeout, which is why the result of the wait itself can be ignored.
    return found;
}

// ---- pictures ----

void showAt(QWidget* widget, QSize size)
{
    // Sized before it is shown, so the first layout already uses the wanted size.
    widget->resize(size);
    widget->show();
    if (!QTest::qWaitForWindowExposed(widget))
        throw std::runtime_error("the window was not exposed");
    QCoreApplication::processEvents();
}

QString screenshotFolder()
{
    QString folder = qEnvironmentVariable("MELORUN_SCREENSHOT_DIR");
    if (folder.isEmpty())
        folder = QStringLiteral(MELORUN_BIN_DIR "/../screenshots");
    // The folder is created on each call. cleanPath() then resolves the "..", so
    // "/build/bin/../screenshots" becomes "/build/screenshots".
    QDir().mkpath(folder);
    return QDir::cleanPath(folder);
}

QString grabToPng(QWidget* widget, const QString& name)
{
    // Lets pending layout and state changes finish, so that the picture shows them.
    QCoreApplication::processEvents();
    const QString path = screenshotFolder() + QLatin1Char('/') + name + QStringLiteral(".png");
    // Saving creates no folders, so a name containing a slash needs that subfolder to exist.
    if (!widget->grab().save(path, "PNG"))
        throw std::runtime_error("could not save " + path.toStdString());
    return path;
}

QImage testVideoFrame(QSize size)
{
    QImage img(size, QImage::Format_RGB32);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    const qreal w = size.width();
    const qreal h = size.height();
    QLinearGradient sky(0, 0, 0, h);
    sky.setColorAt(0, QColor(0x1b, 0x2a, 0x6b));
    sky.setColorAt(0.6, QColor(0xc0, 0x4a, 0x7a));
    sky.setColorAt(1, QColor(0xf6, 0xa8, 0x4b));
    // A new QImage holds undefined pixels; this fill covers them all and has to come before the
    // shapes.
    p.fillRect(img.rect(), sky);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0xff, 0xe0, 0x8a));
    p.drawEllipse(QPointF(w * 0.7, h * 0.45), h * 0.16, h * 0.16);
    p.setBrush(QColor(0x20, 0x14, 0x30));
    QPolygonF hills;
    // The outline starts and ends at the bottom corners, so the fill reaches down to the lower
    // edge.
    hills << QPointF(0, h) << QPointF(0, h * 0.72) << QPointF(w * 0.25, h * 0.58) << QPointF(w * 0.5, h * 0.74)
          << QPointF(w * 0.78, h * 0.6) << QPointF(w, h * 0.7) << QPointF(w, h);
    p.drawPolygon(hills);
    // Colour bars along the bottom edge.
    const QColor bars[] = {Qt::white, Qt::yellow, Qt::cyan, Qt::green, Qt::magenta, Qt::red, Qt::blue};
    const qreal barW = w / 7.0;
    // At a width of 1920 a bar is about 274.3 pixels wide. The extra pixel overlaps the next bar,
    // which is painted over it, so fractional edges leave no gaps; the last bar's excess falls
    // outside the image.
    for (int i = 0; i < 7; ++i)
        p.fillRect(QRectF(i * barW, h * 0.94, barW + 1, h * 0.06), bars[i]);
    return img;
}

FrameLayer::FrameLayer(QImage frame, QWidget* parent) : QWidget(parent), m_frame(std::move(frame))
{
    setObjectName(QStringLiteral("videoLayer"));
    // Tells Qt not to clear the background first, so paintEvent() must paint the whole widget; its
    // black fill does that even for a null frame.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void FrameLayer::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.fillRect(rect(), Qt::black);
    if (m_frame.isNull())
        return;
    // Cover: scale to fill, crop what sticks out.
    const QSizeF target = QSizeF(m_frame.size()).scaled(size(), Qt::KeepAspectRatioByExpanding);
    // Centres the picture, with a negative offset on the side that is cropped. A 1920x1080 frame
    // in an 800x800 widget scales to about 1422x800 and starts at x = -311, y = 0.
    const QRectF r(QPointF((width() - target.width()) / 2, (height() - target.height()) / 2), target);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    p.drawImage(r, m_frame);
}

} // namespace melorun::test
