#pragma once

// What every screen test uses: recording channels in place of the
// controller, widgets found by object name or visible text, animations off,
// dialogs awaited rather than run, keys sent the way a keyboard sends them,
// and offscreen screenshots.

#include <QCoro/QCoroTask>
#include <QDialog>
#include <QHash>
#include <QImage>
#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantMap>
#include <QWidget>
#include <optional>

#include "base/errors.h"
#include "core/window_channel.h"

namespace melorun::test {

// A window channel whose controller side records every command with its
// arguments and answers null (or what reply()/fail() set for that command),
// and whose pushes go to the screen's registered handler.
class RecordingChannel : public WindowChannel {
    Q_OBJECT
public:
    explicit RecordingChannel(const QString& name, QObject* parent = nullptr);

    struct Command {
        QString name;
        QVariant args;
        QVariantMap map() const { return args.toMap(); }
    };
    QList<Command> commands;

    QStringList names() const;
    int count(const QString& name) const;
    // The arguments of the last command of that name (invalid when none).
    QVariant lastArgs(const QString& name) const;
    void clear() { commands.clear(); }

    // Later commands of that name answer this value / fail with this error.
    void reply(const QString& name, const QVariant& value) { m_replies.insert(name, value); }
    void fail(const QString& name, const CommandError& error) { m_failures.insert(name, error); }
    // Later commands of that name answer again instead of failing.
    void unfail(const QString& name) { m_failures.remove(name); }

    // Delivers a push to the screen side and waits for its handler; the
    // handler's error is rethrown.
    void push(const QString& name, const QVariant& payload = QVariant());

private:
    QCoro::Task<QVariant> answer(QString name, QVariant args);

    QHash<QString, QVariant> m_replies;
    QHash<QString, CommandError> m_failures;
};

// The process's recording channels for the home and the admin screen,
// installed as channelFactory() by prepareUi() (the admin channel for names
// containing "admin", as the real rule does).
RecordingChannel& homeChannel();
RecordingChannel& adminChannel();

// Animations off, the source tree's assets and fonts, recording channels.
// Call before the first screen or HomeClient::instance() is made.
void prepareUi();

// ---- finding and touching ----

// The widget of that object name under root (root itself included).
template <typename T = QWidget>
T* findByName(QWidget* root, const QString& name)
{
    if (root && root->objectName() == name)
        if (T* t = qobject_cast<T*>(root))
            return t;
    return root ? root->findChild<T*>(name) : nullptr;
}

// The first widget under root, visible within it, whose text (a button's or
// a label's) is exactly text.
QWidget* findByText(QWidget* root, const QString& text);
// The first visible widget whose tooltip is exactly text.
QWidget* findByToolTip(QWidget* root, const QString& text);
// Every visible text under root, in widget order (for failure messages).
QStringList visibleTexts(QWidget* root);

// A left click in the middle of the widget.
void tap(QWidget* widget);
// Finds the visible widget with that text and taps it; false when there is none.
bool tapText(QWidget* root, const QString& text);

// A key press and release delivered through the widget's window, as the
// system delivers a physical key (the window must be shown).
void pressKey(QWidget* window, Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier,
              const QString& text = QString());
// A key held down long enough for the given number of repeats, then released.
void holdKey(QWidget* window, Qt::Key key, int repeats, Qt::KeyboardModifiers modifiers = Qt::NoModifier);

// ---- dialogs ----

// Spins the event loop until a dialog is shown; nullptr when none came in time.
QDialog* waitForDialog(int timeoutMs = 5000);

// ---- pictures ----

// Shows the widget as a window of that size (offscreen in tests) and waits
// until it is exposed and laid out.
void showAt(QWidget* widget, QSize size);
// Saves the widget's picture as <name>.png in screenshotFolder(); returns the path.
QString grabToPng(QWidget* widget, const QString& name);
// $MELORUN_SCREENSHOT_DIR, else "screenshots" in the build folder.
QString screenshotFolder();

// A stand-in for a video picture: colour bars, a gradient sky and shapes.
QImage testVideoFrame(QSize size = QSize(1920, 1080));

// A video layer that shows one picture, scaled to cover and cropped.
class FrameLayer : public QWidget {
    Q_OBJECT
public:
    explicit FrameLayer(QImage frame = testVideoFrame(), QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QImage m_frame;
};

} // namespace melorun::test
