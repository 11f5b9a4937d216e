// The application object. Its own window is a captioned popup of no size:
// it carries the taskbar button with the title and owns the main form, so
// the form itself keeps an empty caption. A close command from the taskbar
// reaches the main form's close handling.
#include "Application.h"

#include <cstdlib>

#include "Controls.h"

namespace ui {
TApplication Application;

void TApplication::Initialize() {
    if (Handle()) return;
    RegisterOwnClass("TApplication", IDC_ARROW);
    int centreX = GetSystemMetrics(SM_CXSCREEN) / 2;
    int centreY = GetSystemMetrics(SM_CYSCREEN) / 2;
    CreateArgs create{"TApplication"};
    create.text = title_.c_str();
    create.style = WS_POPUP | WS_CAPTION | WS_CLIPSIBLINGS | WS_SYSMENU | WS_MINIMIZEBOX;
    create.rect = {centreX, centreY, centreX, centreY};
    CreateHandle(create);
    SetProgramIcon();
}

// The program's icon, as the framework names it, on the window that carries
// the taskbar button and the Alt+Tab entry. Shared icons: nothing to free.
void TApplication::SetProgramIcon() {
    HINSTANCE program = GetModuleHandleA(nullptr);
    auto load = [&](int size) {
        return reinterpret_cast<LPARAM>(
            LoadImageA(program, "MAINICON", IMAGE_ICON, size, size, LR_SHARED));
    };
    if (LPARAM big = load(GetSystemMetrics(SM_CXICON)))
        SendMessageA(Handle(), WM_SETICON, ICON_BIG, big);
    if (LPARAM small = load(GetSystemMetrics(SM_CXSMICON)))
        SendMessageA(Handle(), WM_SETICON, ICON_SMALL, small);
}

void TApplication::SetTitle(const std::string& title) {
    title_ = title;
    SetText(title_);
}

void TApplication::Run(TForm& mainForm) {
    mainForm_ = &mainForm;
    if (Handle()) ShowWindow(Handle(), SW_SHOWNOACTIVATE);
    if (!terminated_) {
        mainForm.Show();
        SetForegroundWindow(mainForm.Handle());
    }
    MSG message;
    while (GetMessageA(&message, nullptr, 0, 0) > 0) {
        if (mainForm.PreviewMessage(message)) continue;
        TranslateMessage(&message);
        DispatchMessageA(&message);
    }
    mainForm_ = nullptr;
}

void TApplication::Terminate() {
    terminated_ = true;
    PostQuitMessage(0);
}

void TApplication::ShowMessage(const std::string& text) {
    HWND owner = GetActiveWindow();
    if (!owner && mainForm_) owner = mainForm_->Handle();
    // The box must come above the topmost form; the form takes its place
    // back once the box is gone.
    bool wasTopmost = mainForm_ && mainForm_->Visible() && mainForm_->Topmost();
    if (wasTopmost) mainForm_->SetTopmost(false);
    // After a quit request the box closes by itself at once. Windows' own
    // dialog loop ends on the pending quit message; Wine's swallows it and
    // stays, so a timer, run by the box's own loop, closes it there.
    UINT_PTR closer = terminated_ ? SetTimer(nullptr, 0, 0, CloseOpenBoxes) : 0;
    ::MessageBoxA(owner, text.c_str(), title_.c_str(), MB_OK);
    if (closer) KillTimer(nullptr, closer);
    if (wasTopmost && mainForm_) mainForm_->SetTopmost(true);
    // The quit message must still reach the event loop, whichever loop took it.
    if (terminated_) PostQuitMessage(0);
}

BOOL CALLBACK TApplication::CloseIfBox(HWND window, LPARAM) {
    char className[16] = {};
    GetClassNameA(window, className, sizeof className);
    if (lstrcmpA(className, "#32770") == 0 && IsWindowVisible(window))
        PostMessageA(window, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
    return TRUE;
}

void CALLBACK TApplication::CloseOpenBoxes(HWND, UINT, UINT_PTR, DWORD) {
    EnumThreadWindows(GetCurrentThreadId(), CloseIfBox, 0);
}

void TApplication::ShowException(const std::exception& error) {
    ShowMessage(error.what());
}

std::string TApplication::FirstArgument() {
    return __argc > 1 && __argv[1] ? std::string(__argv[1]) : std::string();
}

LRESULT TApplication::HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_CLOSE:
        if (mainForm_) mainForm_->Close();
        return 0;
    case WM_ACTIVATE:
        // Activating the taskbar button brings the form forward.
        if (LOWORD(wParam) != WA_INACTIVE && mainForm_ && mainForm_->Visible()) {
            SetActiveWindow(mainForm_->Handle());
            return 0;
        }
        return DefaultHandling(message, wParam, lParam);
    default:
        return DefaultHandling(message, wParam, lParam);
    }
}

} // namespace ui
