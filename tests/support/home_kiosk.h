#pragma once

// The customer application over a video picture, as the kiosk shows it, on
// its own recording home channel, with time on a fake clock and the log
// lines kept.

#include <gtest/gtest.h>

#include <QStringList>
#include <QTest>
#include <memory>

#include "base/clock.h"
#include "base/log.h"
#include "home/home_app.h"
#include "home/home_client.h"
#include "home/home_screen.h"
#include "home/home_screen_state.h"
#include "support/screen_fixture.h"

namespace melorun::test {

struct HomeKiosk {
    FakeClock clock;
    RecordingChannel channel{kHomeChannelName};
    std::unique_ptr<HomeClient> client;
    std::unique_ptr<QWidget> window;
    HomeApp* app = nullptr;
    QStringList log;

    // The state and the songs are pushed before the window shows; the
    // commands of the start ("ready") are forgotten.
    HomeKiosk(const QVariantMap& state, const QVariantList& songs, QSize size = QSize(1280, 720))
    {
        prepareUi();
        setCurrentClock(&clock);
        setLogSink([this](const QString& line) { log << line; });
        client = std::make_unique<HomeClient>(&channel, &clock);
        window = std::make_unique<QWidget>();
        new FrameLayer(testVideoFrame(), window.get());
        app = new HomeApp(*client, window.get());
        channel.push("stateUpdate", state);
        channel.push("songsUpdated", songs);
        window->resize(size);
        for (QWidget* w : window->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly))
            w->setGeometry(QRect(QPoint(), size));
        showAt(window.get(), size);
        EXPECT_TRUE(QTest::qWaitFor([this] { return screen()->readySent(); }, 2000));
        channel.clear();
    }
    ~HomeKiosk()
    {
        window.reset();
        client.reset();
        setLogSink({});
        setCurrentClock(nullptr);
    }

    HomeScreen* screen() const { return app->homeScreen(); }
    HomeScreenState& state() const { return screen()->state(); }
    const HomePresentation& fields() const { return state().fields(); }

    // A new state, and the screen laid out for it.
    void push(const QVariantMap& state)
    {
        channel.push("stateUpdate", state);
        QCoreApplication::processEvents();
    }
    void advance(qint64 ms)
    {
        clock.advance(ms);
        QCoreApplication::processEvents();
    }
    // A touch on the widget's centre, through the window as the system
    // delivers it.
    void touch(QWidget* w)
    {
        QTest::mouseClick(window->windowHandle(), Qt::LeftButton, Qt::NoModifier,
                          w->mapTo(window.get(), w->rect().center()));
        QCoreApplication::processEvents();
    }
};

} // namespace melorun::test
