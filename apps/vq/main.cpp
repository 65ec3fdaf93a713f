// VQ: the full client. Splash, data module and main window, then the login;
// the event loop runs only after a successful login.

#include "apps/vq/AllModules.h"
#include "client/core/SessionValues.h"
#include "client/shell/ClientProgram.h"
#include "client/shell/MainMenuDefinition.h"

using namespace quendix;

int main(int argc, char **argv)
{
    UpdateSession([](SessionValues &s) {
        s.PUB_Dlfs = 1;
        s.ClientMode = 0;
    });
    ClientApplication app(argc, argv, QStringLiteral("VQ"));
    registerAllModules();
    return RunClientProgram(MainMenuDefinition());
}
