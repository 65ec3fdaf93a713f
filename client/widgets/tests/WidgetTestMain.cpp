#include "client/widgets/GridInputCommit.h"

#include <QApplication>

#include <gtest/gtest.h>

// The one main of the clients' widget tests: one application object,
// offscreen also when the program is started by hand.
int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    quendix::InstallGridInputCommit();
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
