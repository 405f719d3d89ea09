/*
 * Checks when a configured port name and a listed one mean the same device, with plain files and a
 * symbolic link in place of real ports.
 */
#include <gtest/gtest.h>

#include "platform/serial_port.h"

#include <QFile>
#include <QTemporaryDir>

using namespace melorun;

TEST(SerialPortNames, ABoundNameMeansTheListedPortByNameOrByTheLinkItResolvesTo)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString device = dir.filePath("ttyUSB0");
    const QString other = dir.filePath("ttyUSB1");
    for (const QString& path : {device, other}) {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    // QFile::link does not create the folder that the link goes into.
    QDir(dir.path()).mkpath("by-id");
    const QString link = dir.filePath("by-id/usb-Domirel_Coin_Box-if00");
    ASSERT_TRUE(QFile::link(device, link));

    // Qt gives an empty canonical path for a missing file, so comparing resolved paths alone would
    // make the two missing names equal; that row guards against it.
    const struct {
        QString bound;
        QString listed;
        bool same;
        const char* why;
    } cases[] = {
        {device, device, true, "the very name"},
        {"COM3", "com3", true, "Windows port names ignore letter case"},
        {link, device, true, "a stable link to the listed port"},
        {link, other, false, "a link to another port"},
        {dir.filePath("by-id/gone"), dir.filePath("by-id/gone2"), false, "two missing paths are not one port"},
        {"", device, false, "nothing bound"},
        {"COM3", "COM4", false, "another port"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(isSameSerialPort(c.bound, c.listed), c.same) << c.why;
}
