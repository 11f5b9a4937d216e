/* A full-screen window that Wine 10 never paints, in a few dozen lines: what
 * Palvex's logon panel met under Wine 10 with a window manager when Wine's
 * half for the program's architecture lacks the X Input library (libXi).
 *
 * Wine clips the cursor to a full-screen foreground window. Without XInput2
 * its X11 driver refuses the clip and, once the window manager has given the
 * window the X input focus, answers with ClipCursor(NULL) while reporting
 * success; Wine's window layer takes that release as a reason to clip to the
 * full-screen window again, forever. The internal clip messages outrank
 * WM_PAINT and WM_TIMER: nothing paints, no timer fires, the thread spins.
 * Nothing of the program's own takes part once the loop runs.
 *
 * Seen with Wine 10.0 (Debian 13), i686 build, openbox on Xvfb 1024x768, the
 * focus given with `xdotool windowactivate`: black screen, no "paint" or
 * "tick" line, CPU time growing; the same with libxi6:i386 installed: white
 * screen, a tick a second, no CPU. Wine 8 (Debian 12) paints in both cases.
 * scripts/bootstrap installs the X libraries for both halves of Wine.
 *
 * (The ClipCursor(NULL) on the third tick starts the loop where the first
 * clip came before the focus.)
 *
 * Build: i686-w64-mingw32-gcc -O2 -o clip-loop.exe clip-loop.c -mwindows */
#include <windows.h>
#include <stdio.h>

static LRESULT CALLBACK Proc(HWND w, UINT m, WPARAM wp, LPARAM lp) {
    static int paints, ticks;
    if (m == WM_PAINT) {
        PAINTSTRUCT ps;
        HDC dc = BeginPaint(w, &ps);
        FillRect(dc, &ps.rcPaint, (HBRUSH)GetStockObject(WHITE_BRUSH));
        EndPaint(w, &ps);
        fprintf(stderr, "clip-loop: paint %d\n", ++paints);
        return 0;
    }
    if (m == WM_TIMER) {
        fprintf(stderr, "clip-loop: tick %d\n", ++ticks);
        if (ticks == 3) ClipCursor(NULL);
        return 0;
    }
    if (m == WM_DESTROY) PostQuitMessage(0);
    return DefWindowProcA(w, m, wp, lp);
}

int WINAPI WinMain(HINSTANCE inst, HINSTANCE prev, LPSTR cmd, int show) {
    WNDCLASSA wc = {0};
    wc.lpfnWndProc = Proc;
    wc.hInstance = inst;
    wc.lpszClassName = "cliploop";
    RegisterClassA(&wc);
    /* Owned by a captioned window, so that the window manager gives the
     * full-screen popup the input focus (it passes over an unowned one). */
    HWND owner = CreateWindowExA(0, "cliploop", "clip-loop",
                                 WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX, 100, 100, 0,
                                 0, NULL, NULL, inst, NULL);
    ShowWindow(owner, SW_SHOWNOACTIVATE);
    HWND w = CreateWindowExA(WS_EX_TOPMOST, "cliploop", "", WS_POPUP, 0, 0,
                             GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN), owner,
                             NULL, inst, NULL);
    ShowWindow(w, SW_SHOW);
    SetForegroundWindow(w);
    SetTimer(w, 1, 1000, NULL);
    MSG msg;
    while (GetMessageA(&msg, NULL, 0, 0) > 0)
        DispatchMessageA(&msg);
    return 0;
}
