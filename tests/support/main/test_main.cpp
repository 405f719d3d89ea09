// Test entry point shared by every test program.
//
// Each test process runs in a sandbox of its own: HOME and the XDG folders
// point into a fresh temporary folder, and a folder of recording stand-ins
// for the power and autostart commands comes first on PATH, so no test can
// ever reach the real "shutdown", "reboot" or "systemctl" of this machine.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <clocale>

#include "support/sandbox.h"

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    melorun::test::Sandbox sandbox;
    QApplication app(argc, argv);
    std::setlocale(LC_NUMERIC, "C");
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
