// The window layer's foundation: one C++ object per window, bound to its
// handle by a single window procedure; window classes registered once;
// colours, fonts and the screen's scaling.
//
// A window's object owns its handle only in the sense that destroying the
// object destroys the window; child windows go with their parent. The
// object must outlive its window's messages, so it is never copied or moved.
#pragma once

#include <windows.h>

#include <string>

#include "Gdi.h"

namespace ui {

// Colours. Values with the high byte set name a system colour, resolved
// when painting, as the framework's colour constants do.
constexpr COLORREF clBlack = RGB(0x00, 0x00, 0x00);
constexpr COLORREF clNavy = RGB(0x00, 0x00, 0x80);
constexpr COLORREF clRed = RGB(0xFF, 0x00, 0x00);
constexpr COLORREF clSkyBlue = RGB(0xA6, 0xCA, 0xF0);
constexpr COLORREF clWindowText = 0xFF000000u | COLOR_WINDOWTEXT;

COLORREF ToRgb(COLORREF color);

// High contrast: while the system's high-contrast scheme is on, every colour
// the layer paints comes from the system's colours instead of the layout's.
// Read when the form is made and again when a setting changes.
bool HighContrast();
// Reads the scheme again; true when it changed.
bool ReadHighContrast();

// Shows the focus rectangle of every control in the window's top-level
// window: the system hides it (and the underlined letters) until a key is
// pressed, yet the focus that the program itself gives or moves must be seen.
void ShowFocusCues(HWND window);
// Swaps a 0xRRGGBB literal into a COLORREF.
constexpr COLORREF Rgb(unsigned int hex) {
    return RGB((hex >> 16) & 0xFF, (hex >> 8) & 0xFF, hex & 0xFF);
}

// A length designed for 96 dots per inch, scaled to the screen's setting.
int Scale(int designed);

// Position and size in pixels of a 96 dots-per-inch screen, relative to the
// parent's client area.
struct Bounds {
    int left;
    int top;
    int width;
    int height;
};

// "MS Sans Serif" at a character height in pixels (without internal leading).
struct FontSpec {
    int height = 11;
    bool bold = false;
    COLORREF color = clWindowText;
};

UniqueFont MakeFont(const FontSpec& font);

class Window {
  public:
    Window() = default;
    virtual ~Window();
    Window(const Window&) = delete;
    Window& operator=(const Window&) = delete;

    HWND Handle() const { return handle_; }
    bool Visible() const;
    void SetVisible(bool visible);
    void Show() { SetVisible(true); }
    void Hide() { SetVisible(false); }
    void SetFocus();
    bool Focused() const;
    RECT BoundsRect() const; // in the parent's client coordinates
    int Left() const { return BoundsRect().left; }
    int Top() const { return BoundsRect().top; }
    int Width() const;
    int Height() const;
    void SetBounds(int left, int top, int width, int height); // screen pixels, not scaled
    std::string Text() const;
    void SetText(const std::string& text);
    void DestroyHandle();

  protected:
    struct CreateArgs {
        const char* className;
        const char* text = "";
        DWORD style = 0;
        DWORD exStyle = 0;
        HWND parent = nullptr; // owner, for a top-level window
        int id = 0;
        RECT rect{}; // screen pixels: left, top, right, bottom
    };
    void CreateHandle(const CreateArgs& args);

    virtual LRESULT HandleMessage(UINT message, WPARAM wParam, LPARAM lParam);
    // The class's own handling: the system control's procedure for a
    // superclass, DefWindowProc otherwise.
    LRESULT DefaultHandling(UINT message, WPARAM wParam, LPARAM lParam);

    // A class of our own with our window procedure.
    static void RegisterOwnClass(const char* name, LPCSTR cursor, HBRUSH background = nullptr);
    // A class named `name` that behaves as the system class `systemClass`
    // (an edit box or button) but passes every message through us first.
    static void RegisterSuperclass(const char* name, const char* systemClass);

  private:
    static LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    static WNDPROC SystemProcedureOf(HWND window);

    HWND handle_ = nullptr;
    WNDPROC systemProcedure_ = nullptr;
};

} // namespace ui
