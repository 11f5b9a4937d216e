// One window procedure for every window of the layer: the object is bound to
// its handle at WM_NCCREATE and unbound at WM_NCDESTROY, after which the
// handle is never used again.
#include "Window.h"

#include "HighContrast.h"

#include <string>
#include <utility>
#include <vector>

namespace ui {
namespace {

// Classes registered by this process; superclasses remember the system
// procedure they stand on.
struct RegisteredClass {
    std::string name;
    ATOM atom;
    WNDPROC systemProcedure; // null for a class of our own
};

// Built on first use, so the list exists whenever a class is first registered or looked up. Both
// registering methods append to it and nothing removes entries, which keeps atom lookups valid for
// as long as windows exist.
std::vector<RegisteredClass>& RegisteredClasses() {
    static std::vector<RegisteredClass> classes;
    return classes;
}

bool IsRegistered(const char* name) {
    for (const RegisteredClass& known : RegisteredClasses())
        if (known.name == name) return true;
    return false;
}

// Passing null to WindowDc gets the whole screen's device context. The value is read once and
// cached, so later calls to Scale all use the same factor; 96, the unscaled density, stands in
// when no usable value comes back.
int ScreenPixelsPerInch() {
    static const int pixelsPerInch = [] {
        WindowDc screen(nullptr);
        int value = screen.dc() ? GetDeviceCaps(screen.dc(), LOGPIXELSY) : 96;
        return value > 0 ? value : 96;
    }();
    return pixelsPerInch;
}

bool highContrast = false; // as last read from the system

} // namespace

bool HighContrast() {
    return highContrast;
}

// True only when the answer differs from the last one read. The flag starts as false, so a first
// read with the scheme on already counts as a change.
bool ReadHighContrast() {
    const bool wasOn = highContrast;
    highContrast = SystemHighContrast();
    return highContrast != wasOn;
}

// The request goes to the top-level window because the default handling there passes the new state
// down to its child windows.
void ShowFocusCues(HWND window) {
    HWND root = window ? GetAncestor(window, GA_ROOT) : nullptr;
    if (root) SendMessageA(root, WM_CHANGEUISTATE, MAKEWPARAM(UIS_CLEAR, UISF_HIDEFOCUS), 0);
}

// A non-zero top byte marks a system colour whose index is in the low byte: 0x80000005 becomes
// GetSysColor(5), while 0x00FF0000 is returned unchanged.
COLORREF ToRgb(COLORREF color) {
    return (color & 0xFF000000u) ? GetSysColor(static_cast<int>(color & 0xFFu)) : color;
}

// MulDiv rounds to the nearest whole number: at 120 pixels per inch, 10 gives 12.5 and so 13, and
// 13 gives 16.25 and so 16.
int Scale(int designed) {
    return MulDiv(designed, ScreenPixelsPerInch(), 96);
}

// The negative height asks for character height; a positive one would mean cell height, internal
// leading included, and give smaller letters.
UniqueFont MakeFont(const FontSpec& font) {
    return UniqueFont(CreateFontA(-Scale(font.height), 0, 0, 0, font.bold ? FW_BOLD : FW_NORMAL,
                                  FALSE, FALSE, FALSE, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS,
                                  CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, DEFAULT_PITCH | FF_DONTCARE,
                                  "MS Sans Serif"));
}

// By now the derived parts are gone and messages reach only Window's own HandleMessage. A class
// that must handle its destruction messages, or whose members the window still uses, has to call
// DestroyHandle in its own destructor, as TControl does.
Window::~Window() {
    DestroyHandle();
}

// DestroyWindow hides a visible window through the system's window
// management first, and that is what tells the windows beneath to paint
// themselves again: on a screen without a compositor (Windows XP) a window
// that went any other way would leave its pixels over the desktop.
void Window::DestroyHandle() {
    // WM_NCDESTROY arrives during this call and WindowProc then clears handle_, so a second
    // DestroyHandle does nothing.
    if (handle_) DestroyWindow(handle_);
}

// Tests the window's own style bit, so a shown child of a hidden parent still counts as visible.
bool Window::Visible() const {
    return handle_ && (GetWindowLongPtrA(handle_, GWL_STYLE) & WS_VISIBLE) != 0;
}

void Window::SetVisible(bool visible) {
    if (handle_) ShowWindow(handle_, visible ? SW_SHOW : SW_HIDE);
}

void Window::SetFocus() {
    if (!handle_) return;
    ::SetFocus(handle_);
    ShowFocusCues(handle_);
}

bool Window::Focused() const {
    return handle_ && GetFocus() == handle_;
}

RECT Window::BoundsRect() const {
    RECT rect{};
    if (!handle_) return rect;
    GetWindowRect(handle_, &rect);
    HWND parent = GetParent(handle_);
    // GetParent also returns the owner of an owned top-level window, so the style check keeps such
    // a window in screen coordinates; only a child is mapped to its parent's client area.
    if (parent && (GetWindowLongPtrA(handle_, GWL_STYLE) & WS_CHILD))
        MapWindowPoints(HWND_DESKTOP, parent, reinterpret_cast<POINT*>(&rect), 2);
    return rect;
}

int Window::Width() const {
    RECT rect = BoundsRect();
    return rect.right - rect.left;
}

int Window::Height() const {
    RECT rect = BoundsRect();
    return rect.bottom - rect.top;
}

void Window::SetBounds(int left, int top, int width, int height) {
    if (handle_)
        SetWindowPos(handle_, nullptr, left, top, width, height,
                     SWP_NOZORDER | SWP_NOACTIVATE | SWP_NOOWNERZORDER);
}

std::string Window::Text() const {
    if (!handle_) return {};
    // The extra character leaves room for the terminating null: "abc" needs 4 and is then cut back
    // to 3. The reported length can exceed the real one, so the count actually copied decides the
    // size.
    std::string text(static_cast<std::size_t>(GetWindowTextLengthA(handle_)) + 1, '\0');
    int length = GetWindowTextA(handle_, &text[0], static_cast<int>(text.size()));
    text.resize(length > 0 ? static_cast<std::size_t>(length) : 0);
    return text;
}

void Window::SetText(const std::string& text) {
    if (handle_) SetWindowTextA(handle_, text.c_str());
}

// The returned handle isn't needed, because WindowProc stores it from the last argument before
// WM_CREATE arrives. For a child the id is its control identifier; for other windows the same
// parameter is a menu handle.
void Window::CreateHandle(const CreateArgs& args) {
    CreateWindowExA(
        args.exStyle, args.className, args.text, args.style, args.rect.left, args.rect.top,
        args.rect.right - args.rect.left, args.rect.bottom - args.rect.top, args.parent,
        reinterpret_cast<HMENU>(static_cast<INT_PTR>(args.id)), GetModuleHandleA(nullptr), this);
}

LRESULT Window::HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) {
    return DefaultHandling(message, wParam, lParam);
}

LRESULT Window::DefaultHandling(UINT message, WPARAM wParam, LPARAM lParam) {
    if (systemProcedure_)
        return CallWindowProcA(systemProcedure_, handle_, message, wParam, lParam);
    return DefWindowProcA(handle_, message, wParam, lParam);
}

// A name already registered is left alone, so the cursor and background of the first call stay in
// force.
void Window::RegisterOwnClass(const char* name, LPCSTR cursor, HBRUSH background) {
    if (IsRegistered(name)) return;
    WNDCLASSEXA windowClass{};
    windowClass.cbSize = sizeof windowClass;
    windowClass.lpfnWndProc = WindowProc;
    windowClass.hInstance = GetModuleHandleA(nullptr);
    windowClass.hCursor = LoadCursorA(nullptr, cursor);
    windowClass.hbrBackground = background;
    windowClass.lpszClassName = name;
    ATOM atom = RegisterClassExA(&windowClass);
    RegisteredClasses().push_back({name, atom, nullptr});
}

// Copies the system class's description, including its extra window bytes, which the original
// procedure relies on, and replaces the procedure with WindowProc. DefaultHandling later forwards
// to the saved one.
void Window::RegisterSuperclass(const char* name, const char* systemClass) {
    if (IsRegistered(name)) return;
    WNDCLASSEXA windowClass{};
    windowClass.cbSize = sizeof windowClass;
    GetClassInfoExA(nullptr, systemClass, &windowClass);
    WNDPROC systemProcedure = windowClass.lpfnWndProc;
    windowClass.cbSize = sizeof windowClass;
    windowClass.lpfnWndProc = WindowProc;
    windowClass.hInstance = GetModuleHandleA(nullptr);
    windowClass.lpszClassName = name;
    windowClass.style &= ~static_cast<UINT>(CS_GLOBALCLASS);
    ATOM atom = RegisterClassExA(&windowClass);
    RegisteredClasses().push_back({name, atom, systemProcedure});
}

// Looks up by class atom rather than through the object, so it also works for messages that arrive
// while no object is bound.
WNDPROC Window::SystemProcedureOf(HWND window) {
    ATOM atom = static_cast<ATOM>(GetClassLongPtrA(window, GCW_ATOM));
    for (const RegisteredClass& known : RegisteredClasses())
        if (known.atom == atom) return known.systemProcedure;
    return nullptr;
}

LRESULT CALLBACK Window::WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    Window* self = nullptr;
    if (message == WM_NCCREATE) {
        auto* create = reinterpret_cast<CREATESTRUCTA*>(lParam);
        self = static_cast<Window*>(create->lpCreateParams);
        self->handle_ = window;
        self->systemProcedure_ = SystemProcedureOf(window);
        SetWindowLongPtrA(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
    } else {
        self = reinterpret_cast<Window*>(GetWindowLongPtrA(window, GWLP_USERDATA));
    }
    if (!self) {
        // Messages before WM_NCCREATE (and after WM_NCDESTROY) have no object.
        WNDPROC systemProcedure = SystemProcedureOf(window);
        return systemProcedure ? CallWindowProcA(systemProcedure, window, message, wParam, lParam)
                               : DefWindowProcA(window, message, wParam, lParam);
    }
    LRESULT result = self->HandleMessage(message, wParam, lParam);
    // Unbinding waits until HandleMessage has returned, since the handler and the default
    // procedure still need handle_. The object must therefore not be deleted while it handles
    // WM_NCDESTROY.
    if (message == WM_NCDESTROY) {
        SetWindowLongPtrA(window, GWLP_USERDATA, 0);
        self->handle_ = nullptr;
    }
    return result;
}

} // namespace ui
