/*
 * Drives the mixer section of the admin console against a scripted channel and checks the values
 * it takes in, the commands it sends and the messages it shows. Levels come from the state
 * snapshot pushed before the section opens, while the volume comes from the answer to getVolume.
 * Chips, switches and slider releases then send either setVolume or saveSettings with one group of
 * settings. The page keeps its own copy of the values, so later pushes and failed saves leave them
 * as they are. Tests clear the shared channel before counting calls.
 */
#include <gtest/gtest.h>

#include <QCoro/QCoroTimer>
#include <QTimer>
#include <QLabel>
#include <QSlider>
#include <QTest>
#include <functional>
#include <memory>

#include "admin/admin_client.h"
#include "admin/admin_controls.h"
#include "admin/admin_shell.h"
#include "admin/sections/mixer_section.h"
#include "support/screen_fixture.h"

using namespace melorun;
using test::adminChannel;

namespace {

// The five plain levels all differ (3, -4, 1, 7, 25), so a value read into the wrong field shows
// up. The instruments travel as one comma-separated text.
QVariantMap mixState(bool on, const QString& instruments = QStringLiteral("100,90,80,100,100,100,100,150"))
{
    return {{QStringLiteral("mixEnabled"), on},       {QStringLiteral("mixGain"), qint64(3)},
            {QStringLiteral("mixBass"), qint64(-4)},  {QStringLiteral("mixMid"), qint64(1)},
            {QStringLiteral("mixTreble"), qint64(7)}, {QStringLiteral("mixInstruments"), instruments},
            {QStringLiteral("mixReverb"), qint64(25)}};
}

// A console on the recording channel, opened on the Mixer with the given snapshot.
struct Console {
    // The default volume has a fraction on purpose: 60.7 has to show as 60, which tells truncation
    // from rounding.
    explicit Console(const QVariantMap& state, const QVariant& volume = QVariantMap{{"percent", 60.7}, {"muted", false}})
    {
        test::prepareUi();
        adminChannel().reply(QStringLiteral("getVolume"), volume);
        adminChannel().reply(QStringLiteral("saveSettings"), QVariantMap{}); // the kiosk snapshot
        client = std::make_unique<AdminClient>(&adminChannel());
        // The push must come after the client, which receives it, and before the shell, because
        // the section takes its levels from the snapshot when it opens.
        adminChannel().push(QStringLiteral("stateUpdate"), state);
        shell = std::make_unique<AdminShell>(*client, AdminSection::mixer);
        test::showAt(shell.get(), QSize(1280, 720));
        page = qobject_cast<MixerSection*>(shell->currentPage());
    }
    QString message() const { return shell->messageBar()->text(); }

    // The shell is declared after the client and so is destroyed before it.
    std::unique_ptr<AdminClient> client;
    std::unique_ptr<AdminShell> shell;
    MixerSection* page = nullptr;
};

// Moves a slider the way a finger does: press, drag, let go.
void drag(MixerSlider* slider, qint64 value)
{
    QSlider* s = slider->slider();
    s->setSliderDown(true);
    // Turns a value into a slider position by the slider's maximum. At 20 a step is worth 5, so 55
    // becomes 11; at 15 it is worth 10, so 40 becomes 4; otherwise the value is the position. The
    // division drops a remainder, so pass multiples of the step.
    s->setValue(int(value / (s->maximum() == 20 ? 5 : s->maximum() == 15 ? 10 : 1)));
    // Letting go emits sliderReleased. The section sends its settings once for a whole drag, so a
    // bare setValue would not act like a finger.
    s->setSliderDown(false);
}

// Gives one flag per chip in page order, so comparing the list catches a wrong chip left lit as
// well as the right one unlit.
QList<bool> selectedChips(MixerSection* page)
{
    QList<bool> out;
    for (MixerPresetChip* chip : page->presetChips())
        out << chip->isSelected();
    return out;
}

} // namespace

// The result has eight levels whatever the text holds. Missing or unreadable parts become 100,
// numbers are held to 0..150, spaces are ignored and a ninth part is dropped: "-5,200" gives 0,
// 150 and then six times 100.
TEST(MixerSection, ReadsInstrumentLevelsLikeTheRenderer)
{
    using L = std::array<qint64, 8>;
    const struct {
        QString text;
        L levels;
    } cases[] = {
        {QString(), {100, 100, 100, 100, 100, 100, 100, 100}},
        {QStringLiteral("80, 120,loud"), {80, 120, 100, 100, 100, 100, 100, 100}},
        {QStringLiteral("-5,200"), {0, 150, 100, 100, 100, 100, 100, 100}},
        {QStringLiteral("1,2,3,4,5,6,7,8,9"), {1, 2, 3, 4, 5, 6, 7, 8}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(readInstrumentLevels(c.text), c.levels) << c.text.toStdString();
    EXPECT_EQ(instrumentLevelsText({100, 90, 80, 100, 100, 100, 100, 150}), QStringLiteral("100,90,80,100,100,100,100,150"));

    // A plus sign appears for positive values on a band that can also go negative. 6 with minimum
    // 0 is "6 dB", 8 with minimum -12 is "+8 dB", and zero has no sign.
    for (const auto& [value, minimum, text] : {std::tuple{6, 0, "6 dB"}, {8, -12, "+8 dB"}, {0, -12, "0 dB"},
                                               {-2, -12, "-2 dB"}})
        EXPECT_EQ(bandValueText(value, minimum), QString::fromLatin1(text));
}

TEST(MixerSection, TakesTheSnapshotOnceAndTheVolumeFromTheController)
{
    Console console(mixState(true, QStringLiteral("80, 120,loud")));
    MixerSection* page = console.page;
    ASSERT_TRUE(page);
    EXPECT_TRUE(page->mixerOn());
    EXPECT_EQ((QList<qint64>{page->gain(), page->bass(), page->mid(), page->treble(), page->reverb()}),
              (QList<qint64>{3, -4, 1, 7, 25}));
    EXPECT_EQ(page->instrumentLevels()[1], 120);
    EXPECT_EQ(page->instrumentLevels()[2], 100);
    EXPECT_EQ(page->bands()[1]->valueLabel()->text(), QStringLiteral("-4 dB"));
    EXPECT_EQ(page->volume(), 60); // truncated
    EXPECT_EQ(page->volumeHeading(), QStringLiteral("Media volume: 60%"));
    EXPECT_TRUE(test::findByText(page, QStringLiteral("Media volume: 60%")));

    // A later push does not overwrite what the section shows and edits.
    adminChannel().push(QStringLiteral("stateUpdate"), mixState(false, QStringLiteral("10")));
    EXPECT_TRUE(page->mixerOn());
    // Had the push been taken, the mixer would be off and this level 10.
    EXPECT_EQ(page->instrumentLevels()[0], 80);
    EXPECT_EQ(page->reverb(), 25);
}

TEST(MixerSection, VolumeAnswersWithoutValuesAndMute)
{
    // No percent: 100; muted shows in the heading until a change made here.
    Console console(mixState(true), QVariantMap{{"muted", true}});
    MixerSection* page = console.page;
    EXPECT_EQ(page->volume(), 100);
    EXPECT_EQ(page->volumeHeading(), QStringLiteral("Media volume: muted"));

    adminChannel().reply(QStringLiteral("setVolume"), QVariantMap{{"percent", qint64(100)}, {"muted", false}});
    ASSERT_TRUE(test::tapText(page, QStringLiteral("Set to maximum")));
    QTest::qWait(0);
    // The command carries the percent alone. The mute ends because the answer says so.
    EXPECT_EQ(adminChannel().lastArgs(QStringLiteral("setVolume")).toMap(), (QVariantMap{{"percent", qint64(100)}}));
    EXPECT_FALSE(page->muted());
    EXPECT_EQ(page->volumeHeading(), QStringLiteral("Media volume: 100%"));

    // No answer at all keeps the percent that was sent.
    adminChannel().reply(QStringLiteral("setVolume"), QVariant());
    drag(page->volumeSlider(), 35);
    QTest::qWait(0);
    // The drag to 35 sits at position 7 of the slider, and the command must carry the percent, not
    // the position.
    EXPECT_EQ(adminChannel().lastArgs(QStringLiteral("setVolume")).toMap(), (QVariantMap{{"percent", qint64(35)}}));
    EXPECT_EQ(page->volumeHeading(), QStringLiteral("Media volume: 35%"));
}

TEST(MixerSection, EachReleaseSendsItsSettings)
{
    Console console(mixState(true));
    MixerSection* page = console.page;
    // The settings are saved in two groups, the mixer switch with its four bands, and the
    // instruments with the reverb. A change sends its whole group and nothing of the other.
    const auto eq = [](bool on, qint64 g, qint64 b, qint64 m, qint64 t) {
        return QVariantMap{{"mixEnabled", on}, {"mixGain", g}, {"mixBass", b}, {"mixMid", m}, {"mixTreble", t}};
    };
    const auto mix = [](const char* levels, qint64 reverb) {
        return QVariantMap{{"mixInstruments", QString::fromLatin1(levels)}, {"mixReverb", reverb}};
    };
    // The cases build on each other, so their order matters. Vocal moves the gain from 3 to 0
    // along with the other bands; BASS to -1 then keeps Vocal's 5 and 2 but matches no preset, so
    // no chip is lit. Switching the mixer off keeps the Loud values and its chip.
    const struct {
        const char* what;
        std::function<void()> act;
        QVariantMap sent;
        QList<bool> chips; // Flat, Bass, Vocal, Bright, Loud
    } cases[] = {
        {"Vocal", [&] { test::tap(page->presetChips()[2]); }, eq(true, 0, -2, 5, 2), {false, false, true, false, false}},
        {"BASS to -1", [&] { drag(page->bands()[1]->slider(), -1); }, eq(true, 0, -1, 5, 2), {false, false, false, false, false}},
        {"GAIN to 6", [&] { drag(page->bands()[0]->slider(), 6); }, eq(true, 6, -1, 5, 2), {false, false, false, false, false}},
        {"Loud", [&] { test::tap(page->presetChips()[4]); }, eq(true, 6, 4, 0, 3), {false, false, false, false, true}},
        {"mixer off", [&] { test::tap(page->mixerSwitch()); }, eq(false, 6, 4, 0, 3), {false, false, false, false, true}},
        {"Strings to 40", [&] { drag(page->instrumentSliders()[4], 40); }, mix("100,90,80,100,40,100,100,150", 25), {}},
        {"reverb to 55", [&] { drag(page->reverbSlider(), 55); }, mix("100,90,80,100,40,100,100,150", 55), {}},
        {"reset", [&] { ASSERT_TRUE(test::tapText(page, QStringLiteral("Reset instruments and reverb"))); },
         mix("100,100,100,100,100,100,100,100", 0), {}},
    };
    for (const auto& c : cases) {
        // Without this the count of 1 below would include the calls of earlier cases.
        adminChannel().clear();
        c.act();
        QTest::qWait(0);
        SCOPED_TRACE(c.what);
        ASSERT_EQ(adminChannel().count(QStringLiteral("saveSettings")), 1) << adminChannel().names().join(' ').toStdString();
        EXPECT_EQ(adminChannel().lastArgs(QStringLiteral("saveSettings")).toMap(), c.sent);
        // An empty list means the case does not concern the presets, so the chips are not
        // compared.
        if (!c.chips.isEmpty()) {
            EXPECT_EQ(selectedChips(page), c.chips);
        }
    }
    // These labels still show Loud, since the later cases left the bands alone. The gain has no
    // plus sign because its range starts at 0.
    EXPECT_EQ(page->bands()[3]->valueLabel()->text(), QStringLiteral("+3 dB"));
    EXPECT_EQ(page->bands()[0]->valueLabel()->text(), QStringLiteral("6 dB"));
    EXPECT_TRUE(test::findByText(page, QStringLiteral("100%")));
}

TEST(MixerSection, WhileTheMixerIsOffPresetsAndBandsDoNotReact)
{
    Console console(mixState(false));
    MixerSection* page = console.page;
    EXPECT_FALSE(page->mixerPanel()->isEnabled());
    adminChannel().clear();
    // Both controls lie in the disabled panel, so neither tap may send anything or move a band.
    test::tap(page->presetChips()[1]);
    test::tap(page->bands()[2]->slider()->slider());
    QTest::qWait(0);
    EXPECT_EQ(adminChannel().count(QStringLiteral("saveSettings")), 0);
    EXPECT_EQ(page->bass(), -4);

    // The switch has to stay outside the panel: a disabled parent would disable it too, and the
    // mixer could not be turned on again. Turning it on sends the band values unchanged.
    test::tap(page->mixerSwitch());
    QTest::qWait(0);
    EXPECT_TRUE(page->mixerPanel()->isEnabled());
    EXPECT_EQ(adminChannel().lastArgs(QStringLiteral("saveSettings")).toMap(),
              (QVariantMap{{"mixEnabled", true}, {"mixGain", qint64(3)}, {"mixBass", qint64(-4)},
                           {"mixMid", qint64(1)}, {"mixTreble", qint64(7)}}));
}

TEST(MixerSection, FailuresShowTheirMessageOrTheFallback)
{
    Console console(mixState(true));
    MixerSection* page = console.page;
    // An error's own text is shown as it is. An empty one selects a fallback that depends on the
    // command: one wording for the volume, another for the settings.
    const struct {
        const char* command;
        CommandError error;
        std::function<void()> act;
        QString shown;
    } cases[] = {
        {"setVolume", CommandError("ERR", "Audio device busy."), [&] { drag(page->volumeSlider(), 45); },
         QStringLiteral("Audio device busy.")},
        {"setVolume", CommandError("ERR", ""), [&] { drag(page->volumeSlider(), 50); },
         QStringLiteral("Could not set the volume.")},
        {"saveSettings", CommandError("ERR", ""), [&] { test::tap(page->presetChips()[0]); },
         QStringLiteral("Could not save.")},
        {"saveSettings", CommandError("ERR", "Disk full."), [&] { drag(page->reverbSlider(), 10); },
         QStringLiteral("Disk full.")},
    };
    for (const auto& c : cases) {
        // A visible message would hold back the next one, so the bar is emptied before each case.
        console.shell->messageBar()->hide();
        adminChannel().fail(QString::fromLatin1(c.command), c.error);
        c.act();
        QTest::qWait(0);
        EXPECT_EQ(console.message(), c.shown) << c.command;
    }
    // A second failure waits for the message shown to end.
    console.shell->messageBar()->hide();
    // The two taps follow each other without a wait, so the second failure comes while the first
    // still holds the bar.
    adminChannel().fail(QStringLiteral("saveSettings"), CommandError("ERR", "First."));
    test::tap(page->presetChips()[1]);
    adminChannel().fail(QStringLiteral("saveSettings"), CommandError("ERR", "Second."));
    test::tap(page->presetChips()[3]);
    QTest::qWait(0);
    EXPECT_EQ(console.message(), QStringLiteral("First."));
    console.shell->messageBar()->hide(); // its time is up
    QTest::qWait(0);
    EXPECT_EQ(console.message(), QStringLiteral("Second."));

    // The values asked for stay.
    EXPECT_EQ(page->volume(), 50);
    // The gain started at 3. Its 0 comes from the last preset, whose save failed, so a failure
    // does not roll the page back.
    EXPECT_EQ(page->gain(), 0);
    EXPECT_EQ(page->reverb(), 10);
}

namespace {

// A controller that answers only after 50 ms.
QCoro::Task<QVariant> heldAnswer(QString name)
{
    QTimer timer;
    timer.setSingleShot(true);
    timer.start(50);
    co_await timer;
    // The throw comes after the wait, so it reaches the caller as a failed answer at a time when
    // the section has already been left.
    if (name == QLatin1String("setVolume"))
        throw CommandError(QStringLiteral("ERR"), QStringLiteral("late failure"));
    // Both values differ from what the test expects, 40 and not muted, so a late answer that was
    // taken in would show.
    co_return QVariantMap{{"percent", qint64(5)}, {"muted", true}};
}
} // namespace

TEST(MixerSection, AnswersAfterLeavingChangeNothing)
{
    test::prepareUi();
    WindowChannel channel(QStringLiteral("held"), [](const QString& name, const QVariant&) {
        return heldAnswer(name);
    });
    AdminClient client(&channel);
    AdminShell shell(client, AdminSection::mixer);
    test::showAt(&shell, QSize(1280, 720));
    QPointer<MixerSection> page = qobject_cast<MixerSection*>(shell.currentPage());
    ASSERT_TRUE(page);
    // The drag sets 40 at once and starts a setVolume that will fail 50 ms later.
    drag(page->volumeSlider(), 40);
    shell.selectSection(AdminSection::income);
    QTest::qWait(0);
    // Outlasts the 50 ms delay, so the late answers have come before the bar and the page are
    // checked.
    QTest::qWait(150);
    EXPECT_EQ(shell.messageBar()->text(), QString());
    if (page) { // still alive until deleted: it kept what it had
        EXPECT_EQ(page->volume(), 40);
        EXPECT_FALSE(page->muted());
    }
}

TEST(MixerSection, Screenshot)
{
    Console console(mixState(true));
    // Lights the Vocal chip, so the picture shows a chosen preset and bands away from the
    // snapshot.
    test::tap(console.page->presetChips()[2]);
    const QString path = test::grabToPng(console.shell.get(), QStringLiteral("admin_mixer"));
    EXPECT_FALSE(path.isEmpty());
}

