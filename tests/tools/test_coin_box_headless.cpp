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

    auto incomeBecomes = [&](qint64 expected) {
        return QTest::qWaitFor([&] { return storedIncome(settingsFile) == expected; }, 10000);
    };
    ASSERT_TRUE(pty.write("100\n107\n"));  // the first count is only the baseline
    EXPECT_TRUE(incomeBecomes(7)) << storedIncome(settingsFile);
    ASSERT_TRUE(pty.write("coins: 11"));
    ASSERT_TRUE(pty.write("0\r\n"));
    EXPECT_TRUE(incomeBecomes(10)) << storedIncome(settingsFile);
    ASSERT_TRUE(pty.write("{\"c\":4}\n{\"count\":6}\n"));  // restarted box: 4 is a new baseline
    EXPECT_TRUE(incomeBecomes(12)) << storedIncome(settingsFile);

    EXPECT_EQ(tool.finish(), 0);
}
