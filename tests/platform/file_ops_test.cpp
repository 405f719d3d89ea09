/*
 * Checks on real files that a rename refuses an existing target, leaves both files as they were
 * and gives a reason.
 */
#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include "platform/file_ops.h"

namespace melorun {
namespace {

TEST(FileOps, RenameNeverReplacesAFile)
{
    QTemporaryDir dir;
    const QString a = dir.path() + "/a", b = dir.path() + "/b", c = dir.path() + "/c";
    for (const auto& [path, content] : {std::pair{a, "A"}, std::pair{b, "B"}}) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(content);
    }
    QString reason;
    EXPECT_FALSE(renameWithoutReplacing(a, b, &reason));
    EXPECT_FALSE(reason.isEmpty());
    QFile kept(b);
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_EQ(kept.readAll(), "B");
    EXPECT_TRUE(QFile::exists(a));

    // The reason pointer may be left out.
    EXPECT_TRUE(renameWithoutReplacing(a, c));
    EXPECT_FALSE(QFile::exists(a));
    EXPECT_TRUE(QFile::exists(c));
    // The file now lives at c, so this fails for want of a source, though the target is free.
    EXPECT_FALSE(renameWithoutReplacing(a, dir.path() + "/d"));
}

} // namespace
} // namespace melorun
