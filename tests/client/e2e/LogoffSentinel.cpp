// A windowed program that watches for the end of the session: it appends
// each WM_QUERYENDSESSION and WM_ENDSESSION it receives, with their
// parameters, to the file named on its command line, and "ready" once its
// window exists. A log-off of the session is observed through this file.
#include <windows.h>

#include <string>

namespace {

std::string logPath;

void Append(const std::string& line) {
    HANDLE file = CreateFileA(logPath.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE,
                              nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return;
    const std::string bytes = line + "\n";
    DWORD written = 0;
    WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
    FlushFileBuffers(file);
    CloseHandle(file);
}

LRESULT CALLBACK SentinelProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_QUERYENDSESSION:
        Append("WM_QUERYENDSESSION " + std::to_string(static_cast<unsigned long long>(lParam)));
        return TRUE;
    case WM_ENDSESSION:
        Append("WM_ENDSESSION " + std::to_string(static_cast<unsigned long long>(wParam)) + " " +
               std::to_string(static_cast<unsigned long long>(lParam)));
        return 0;
    case WM_DESTROY:
        PostQuitMessage(0);
        return 0;
    default:
        return DefWindowProcA(window, message, wParam, lParam);
    }
}

} // namespace

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR commandLine, int) {
    logPath = commandLine;
    if (!logPath.empty() && logPath.front() == '"')
        logPath = logPath.substr(1, logPath.find('"', 1) - 1);
    if (logPath.empty()) return 2;
    WNDCLASSA windowClass{};
    windowClass.lpfnWndProc = SentinelProc;
    windowClass.hInstance = instance;
    windowClass.lpszClassName = "BrevalisLogoffSentinel";
    if (!RegisterClassA(&windowClass)) return 1;
    // A small window in a corner, away from whatever the tests click.
    HWND window =
        CreateWindowExA(WS_EX_TOOLWINDOW, windowClass.lpszClassName, "sentinel",
                        WS_POPUP | WS_VISIBLE, 0, 0, 8, 8, nullptr, nullptr, instance, nullptr);
    if (!window) return 1;
    Append("ready");
    MSG msg;
    while (GetMessageA(&msg, nullptr, 0, 0) > 0) {
        TranslateMessage(&msg);
        DispatchMessageA(&msg);
    }
    return 0;
}
