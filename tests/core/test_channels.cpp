/*
 * Exercises the channels that carry commands from a window and pushes back to it, and the lookup
 * from a channel name to a channel. The small coroutines play the handlers: one echoes its input,
 * one records it, one throws. invoke runs the handler given to the constructor, send runs the one
 * set with setWindowHandler, and awaitTask drives the task so its result or exception surfaces in
 * the test body.
 */
#include <gtest/gtest.h>

#include "base/errors.h"
#include "core/kiosk_controller.h"
#include "core/window_channel.h"
#include "support/async.h"

using namespace melorun;
using melorun::test::awaitTask;

namespace {
QCoro::Task<QVariant> echo(QString name, QVariant args)
{
    co_return QVariantList{name, args};
}

QCoro::Task<void> record(QStringList* out, QString name, QVariant payload)
{
    out->append(name + "=" + payload.toString());
    co_return;
}

QCoro::Task<void> failing(QString, QVariant)
{
    throw StateError("screen gone");
    // Never reached, but a co_return makes this function a coroutine, so the exception is kept in
    // the task and comes out when it is awaited.
    co_return;
}
} // namespace

TEST(WindowChannel, PushesBeforeRegistrationAreDroppedThenDelivered)
{
    WindowChannel ch(kHomeChannelName, echo);
    QStringList got;
    // With no window handler set, the send completes without an error and its payload is not saved
    // for replay.
    awaitTask(ch.send("stateUpdate", QStringLiteral("lost")));
    ch.setWindowHandler([&got](const QString& n, const QVariant& p) { return record(&got, n, p); });
    awaitTask(ch.send("stateUpdate", QStringLiteral("kept")));
    EXPECT_EQ(got, QStringList{"stateUpdate=kept"});
    EXPECT_EQ(awaitTask(ch.invoke("x", 5)).toList().at(0).toString(), "x");
}

TEST(WindowChannel, HandlerFailureReachesTheSender)
{
    WindowChannel ch(kAdminChannelName, echo);
    ch.setWindowHandler(failing);
    EXPECT_THROW(awaitTask(ch.send("stateUpdate", QVariant())), StateError);
}

TEST(WindowChannel, PlainChannelHasNoController)
{
    WindowChannel* plain = defaultChannelFactory("some/channel");
    // Asking twice for one name has to give the same object, not an equal copy.
    EXPECT_EQ(plain, defaultChannelFactory("some/channel"));
    try {
        awaitTask(plain->invoke("ready"));
        FAIL() << "expected MISSING_PLUGIN";
    } catch (const CommandError& e) {
        EXPECT_EQ(e.code, "MISSING_PLUGIN");
    }
}

TEST(ChannelFactory, AdminForAnyNameContainingAdmin)
{
    WindowChannel home(kHomeChannelName), admin(kAdminChannelName);
    const ChannelFactory f = controllerChannelFactory(&home, &admin);
    struct Case { QString name; WindowChannel* expected; };
    // The match is a case-sensitive substring test: "xadminx" goes to admin, while "Admin" and the
    // empty name fall through to home.
    const Case cases[] = {
        {kAdminChannelName, &admin}, {kHomeChannelName, &home}, {"xadminx", &admin},
        {"admin", &admin}, {"", &home}, {"Admin", &home}, {"home", &home},
    };
    for (const Case& c : cases)
        EXPECT_EQ(f(c.name), c.expected) << c.name.toStdString();
}

TEST(Dispatch, UnknownCommandsFailNotAvailableOnBothChannels)
{
    ControllerOptions o;
    o.mediaOutput = false;
    KioskController c(o);
    for (WindowChannel* ch : {c.homeChannel(), c.adminChannel()}) {
        try {
            awaitTask(ch->invoke("searchYoutube", QVariantList{1, 2}));
            FAIL() << "expected NOT_AVAILABLE";
        } catch (const CommandError& e) {
            EXPECT_EQ(e.code, "NOT_AVAILABLE");
            EXPECT_EQ(e.message, "This is not available on Windows yet (searchYoutube).");
        }
    }
    // The message comes from the exception itself, whichever of the three types carries it.
    EXPECT_EQ(toCommandError("X_FAILED", std::make_exception_ptr(StateError("why"))).message, "why");
    EXPECT_EQ(toCommandError("X_FAILED", std::make_exception_ptr(CommandError("A", "inner"))).message, "inner");
    EXPECT_EQ(toCommandError("X_FAILED", std::make_exception_ptr(std::runtime_error("plain"))).message, "plain");
}
