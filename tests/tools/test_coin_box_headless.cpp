/*
 * Feeds counter readings through a pseudo-terminal to a running melorun-headless and checks the
 * credits, the remainder and the stored income that result. Settings in a temporary data folder
 * name the terminal as the device and must be written before the tool starts. Each step writes a
 * reading, waits for the matching home state and only then reads the settings file. The steps
 * build on one another, so their order matters.
 */
#include <gtest/gtest.h>

#include "support/headless_process.h"
#include "support/pty_helper.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTest>

using melorun::test::HeadlessProcess;
using melorun::test::Pty;

namespace {

// Gives -1 when the file cannot be opened or holds no total, which keeps both apart from a real
// income of 0.
qint64 storedIncome(const QString& settingsFile)
{
    QFile f(settingsFile);
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    return QJsonDocument::fromJson(f.readAll()).object().value("incomePulseTotal").toInteger(-1);
}

} // namespace

TEST(CoinBoxHeadless, CountsFromAPtyBecomeIncomeInSettings)
{
    Pty pty;
    ASSERT_TRUE(pty.isOpen());
    QTemporaryDir data;
    ASSERT_TRUE(data.isValid());
    const QString folder = data.path() + "/Melorun";
    ASSERT_TRUE(QDir().mkpath(folder));
    const QString settingsFile = folder + "/settings.json";
    {
        // The block closes the file, and so flushes it, before the tool is started.
        QFile f(settingsFile);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QJsonDocument(QJsonObject{{"espAddress", pty.path()},
                                          {"coinOperated", true},
                                          {"rateCoinPulse", 5},
                                          {"rateSongsPerCoin", 2}})
                    .toJson(QJsonDocument::Compact));
    }

    HeadlessProcess tool;
    QProcessEnvironment env;
    env.insert("XDG_DATA_HOME", data.path());
    ASSERT_TRUE(tool.start({}, env));
    // The controller, and with it the port, is open once the tool answers.
    tool.attach("home");
    tool.attach("admin");

    // Waits for the home state that shows these credits and remainder.
    auto homeStateShows = [&](qint64 credits, qint64 remainder) {
        return tool.waitForLine([&](const QJsonObject& o) {
            const QJsonObject state = o.value("payload").toObject();
            return o.value("push") == "stateUpdate" && o.value("channel") == "home"
                && state.value("availableCredits").toInteger(-1) == credits
                && state.value("pulseRemainder").toInteger(-1) == remainder;
        }, 10000);
    };

    // 107 - 100 gives 7 pulses: one coin of 5, worth 2 songs, and 2 pulses left over.
    ASSERT_TRUE(pty.write("100\n107\n"));  // the first count is only the baseline
    ASSERT_FALSE(homeStateShows(2, 2).isEmpty());
    EXPECT_EQ(storedIncome(settingsFile), 7);
    // One line in two writes: taken too early it would read as 11 instead of 110. The 3 new pulses
    // and the 2 left over make a second coin.
    ASSERT_TRUE(pty.write("coins: 11"));
    ASSERT_TRUE(pty.write("0\r\n"));
    ASSERT_FALSE(homeStateShows(4, 0).isEmpty());
    EXPECT_EQ(storedIncome(settingsFile), 10);
    // The drop from 110 to 4 earns nothing; 6 - 4 adds 2 pulses, so income goes from 10 to 12.
    ASSERT_TRUE(pty.write("{\"c\":4}\n{\"count\":6}\n"));  // restarted box: 6 confirms 4 as the new baseline
    ASSERT_FALSE(homeStateShows(4, 2).isEmpty());
    EXPECT_EQ(storedIncome(settingsFile), 12);
    // The operator's state follows the customer's in the same broadcast.
    EXPECT_FALSE(tool.waitForLine([](const QJsonObject& o) {
        return o.value("push") == "stateUpdate" && o.value("channel") == "admin"
            && o.value("payload").toObject().value("incomePulseTotal").toInteger() == 12;
    }, 10000).isEmpty());
    EXPECT_EQ(tool.pushes("admin", "stateUpdate").last().value("payload").toObject().value("incomePulseTotal").toInteger(),
              12);

    EXPECT_EQ(tool.finish(), 0);
}
