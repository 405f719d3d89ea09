// Whether the synthesizer loads a SoundFont, with the real FluidSynth.
#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include "songs/sound_fonts.h"

using namespace melorun;

namespace {

void writeBytes(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ASSERT_EQ(f.write(bytes), bytes.size());
}

QByteArray fixtureFont()
{
    QFile f(QStringLiteral(MELORUN_TEST_SOUNDFONT));
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

} // namespace

TEST(SoundFontLoad, AnswersFollowTheFileAsItIsNow)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("font.sf2");
    const QString failed = QStringLiteral("The SoundFont could not be loaded.");
    // One path written over in turn: a kept answer never outlives the file it was for.
    struct Case {
        QByteArray bytes;
        QString problem;
    };
    const Case cases[] = {
        {fixtureFont(), ""},
        {QByteArray("RIFF\x10\0\0\0sfbkLIST\x04\0\0\0INFO", 24), failed}, // only the header
        {fixtureFont().left(200000), failed},                              // cut short
        {fixtureFont(), ""},
    };
    for (const Case& c : cases) {
        writeBytes(path, c.bytes);
        EXPECT_EQ(soundFontLoadProblem(path), c.problem) << c.bytes.size();
        EXPECT_EQ(isKnownUnloadableSoundFont(path), !c.problem.isEmpty()) << c.bytes.size();
    }
    EXPECT_EQ(soundFontLoadProblem(dir.filePath("missing.sf2")), "The SoundFont file is missing.");
}
