// Palvex, the logon client: the DLL search is narrowed before anything
// loads one, the desktop lock's hook goes in next, then the
// application and its one window, then the event loop until a quit request.
// The hook goes as soon as the loop has ended: its procedure is called
// through this thread's message loop, so from then on every key of the
// desktop would wait for the system's hook time-out.
#include <windows.h>

#include "DllSearch.h"
#include "Unit1.h"
#include "dWinUnit.h"
#include "ui/Application.h"

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
    RestrictDllSearch();
    InitializeDesktopLock();
    ui::Application.Initialize();
    ui::Application.SetTitle("Brevalis Connexion");
    {
        TForm1 Form1;
        ui::Application.Run(Form1);
        FinalizeDesktopLock();
    }
    ui::Application.DestroyHandle();
    return 0;
}
