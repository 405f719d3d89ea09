/*
 * Drives the headless tool in a process of its own and checks the JSON lines it answers with.
 * Commands go through call with a channel and a name, while harness requests go through send,
 * whose returned number waitForAnswer takes to find the reply. Each test starts the tool first and
 * ends it with finish, which has to report exit code 0.
 */
#include <gtest/gtest.h>

#include "support/headless_process.h"

#include <QJsonArray>

using melorun::test::HeadlessProcess;

TEST(Headless, AnswersCommandsAndHarnessRequestsAsJsonLines)
{
    HeadlessProcess tool;
    ASSERT_TRUE(tool.start());
    const QJsonObject unknown = tool.call("home", "searchYoutube", QJsonObject{{"q", "x"}});
    EXPECT_EQ(unknown.value("error").toObject().value("code").toString(), "NOT_AVAILABLE");
    EXPECT_EQ(unknown.value("error").toObject().value("message").toString(),
              "This is not available on Windows yet (searchYoutube).");
    // Arguments given as a list behave as an empty map.
    const QJsonObject listArgs = tool.call("admin", "noSuchThing", QJsonArray{1, 2, 3});
    EXPECT_EQ(listArgs.value("error").toObject().value("message").toString(),
              "This is not available on Windows yet (noSuchThing).");

    const int attach = tool.send(QJsonObject{{"id", 7}, {"harness", "attach"}, {"channel", "home"}});
    EXPECT_TRUE(tool.waitForAnswer(attach).contains("result"));
    const int wait = tool.send(QJsonObject{{"id", 8}, {"harness", "wait"}, {"ms", 30}});
    EXPECT_TRUE(tool.waitForAnswer(wait).value("result").isNull());
    const int quit = tool.send(QJsonObject{{"id", 9}, {"harness", "quit"}});
    EXPECT_TRUE(tool.waitForAnswer(quit).contains("result"));
    EXPECT_EQ(tool.finish(), 0);
}

TEST(Headless, EndOfInputQuitsAfterPendingAnswers)
{
    HeadlessProcess tool;
    ASSERT_TRUE(tool.start());
    const int wait = tool.send(QJsonObject{{"harness", "wait"}, {"ms", 200}});
    // The 200 ms wait is still running when finish is called, so its answer has to come out during
    // the shutdown.
    EXPECT_EQ(tool.finish(), 0);
    EXPECT_FALSE(tool.waitForAnswer(wait, 10).isEmpty());
}
