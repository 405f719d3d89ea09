/*
 * Checks that a new root view replaces and destroys the earlier one, fills the window, and is
 * refused once the window is gone.
 */
#include "base/errors.h"
#include "platform/window_management.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QPointer>
#include <QTest>

using namespace melorun;

TEST(WindowManagement, RootViewFillsTheWindowAndReplacesTheEarlierOne)
{
    auto* window = new QWidget;
    window->resize(640, 360);
    WidgetWindowManagement windows(window);

    QPointer<QWidget> first = new QWidget;
    windows.setRootView(first);
    auto* second = new QWidget;
    windows.setRootView(second);
    window->show();
    // Deferred deletions normally wait for the event loop; this carries them out now.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QTest::qWait(0);

    EXPECT_TRUE(first.isNull());
    EXPECT_EQ(second->parentWidget(), window);
    EXPECT_EQ(second->geometry(), window->rect());

    delete window;
    EXPECT_EQ(windows.window(), nullptr);
    auto* orphan = new QWidget;
    // A refused view stays with the caller, which deletes it.
    EXPECT_THROW(windows.setRootView(orphan), StateError);
    delete orphan;
}
