// Owners for the GDI and window handles of the window layer, and the paired
// calls of painting as scopes: every object made is deleted, every object
// selected into a device context is selected out again.
#pragma once

#include <windows.h>

#include "UniqueAny.h"

namespace ui {

template <typename T>
using UniqueGdiObject = UniqueAny<CloseWith<T, decltype(&DeleteObject), DeleteObject>>;

using UniqueFont = UniqueGdiObject<HFONT>;
using UniqueBrush = UniqueGdiObject<HBRUSH>;
using UniquePen = UniqueGdiObject<HPEN>;
using UniqueBitmap = UniqueGdiObject<HBITMAP>;
using UniqueMemoryDc = UniqueAny<CloseWith<HDC, decltype(&DeleteDC), DeleteDC>>;
using UniqueWindow = UniqueAny<CloseWith<HWND, decltype(&DestroyWindow), DestroyWindow>>;

// Fills the rectangle with one colour, without a brush to make and delete.
inline void FillSolid(HDC dc, const RECT& rect, COLORREF color) {
    COLORREF old = SetBkColor(dc, color);
    ExtTextOutA(dc, 0, 0, ETO_OPAQUE, &rect, nullptr, 0, nullptr);
    SetBkColor(dc, old);
}

// BeginPaint ... EndPaint.
class PaintScope {
  public:
    explicit PaintScope(HWND window) : window_(window) { dc_ = BeginPaint(window_, &paint_); }
    ~PaintScope() { EndPaint(window_, &paint_); }
    PaintScope(const PaintScope&) = delete;
    PaintScope& operator=(const PaintScope&) = delete;

    HDC dc() const { return dc_; }
    const RECT& area() const { return paint_.rcPaint; }

  private:
    HWND window_;
    PAINTSTRUCT paint_{};
    HDC dc_;
};

// GetDC ... ReleaseDC.
class WindowDc {
  public:
    explicit WindowDc(HWND window) : window_(window), dc_(GetDC(window)) {}
    ~WindowDc() {
        if (dc_) ReleaseDC(window_, dc_);
    }
    WindowDc(const WindowDc&) = delete;
    WindowDc& operator=(const WindowDc&) = delete;

    HDC dc() const { return dc_; }

  private:
    HWND window_;
    HDC dc_;
};

// SelectObject, undone when the scope ends.
class SelectScope {
  public:
    SelectScope(HDC dc, HGDIOBJ object) : dc_(dc), old_(SelectObject(dc, object)) {}
    ~SelectScope() {
        if (old_) SelectObject(dc_, old_);
    }
    SelectScope(const SelectScope&) = delete;
    SelectScope& operator=(const SelectScope&) = delete;

  private:
    HDC dc_;
    HGDIOBJ old_;
};

// SaveDC ... RestoreDC: for viewport and clipping changes made while a
// parent paints into a child's device context.
class SavedDcState {
  public:
    explicit SavedDcState(HDC dc) : dc_(dc), saved_(SaveDC(dc)) {}
    ~SavedDcState() {
        if (saved_) RestoreDC(dc_, saved_);
    }
    SavedDcState(const SavedDcState&) = delete;
    SavedDcState& operator=(const SavedDcState&) = delete;

  private:
    HDC dc_;
    int saved_;
};

// An off-screen bitmap of the window's size: painting goes there and is
// copied to the screen in one step, so the self-painted controls do not
// flicker.
class BufferedPaint {
  public:
    BufferedPaint(HDC target, int width, int height)
        : target_(target), width_(width), height_(height), memory_(CreateCompatibleDC(target)),
          bitmap_(CreateCompatibleBitmap(target, width, height)),
          select_(memory_.get(), bitmap_.get()) {}
    ~BufferedPaint() { BitBlt(target_, 0, 0, width_, height_, memory_.get(), 0, 0, SRCCOPY); }
    BufferedPaint(const BufferedPaint&) = delete;
    BufferedPaint& operator=(const BufferedPaint&) = delete;

    HDC dc() const { return memory_.get(); }

  private:
    HDC target_;
    int width_;
    int height_;
    UniqueMemoryDc memory_;
    UniqueBitmap bitmap_;
    SelectScope select_;
};

} // namespace ui
