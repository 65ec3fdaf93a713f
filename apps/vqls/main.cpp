// VQLS: the retail client. The full client's program block with client mode
// 1, which the logon carries, and the retail menu.

#include "apps/vqls/RetailClientModules.h"
#include "client/core/SessionValues.h"
#include "client/shell/ClientProgram.h"
#include "client/shell/MainMenuDefinition.h"

using namespace quendix;

int main(int argc, char **argv)
{
    UpdateSession([](SessionValues &s) {
        s.PUB_Dlfs = 1;
        s.ClientMode = 1;
    });
    ClientApplication app(argc, argv, QStringLiteral("VQLS"));
    registerRetailClientModules();
    return RunClientProgram(RetailMenuDefinition());
}
