// TXiButton paints itself in four colour sets: normal, under the mouse
// ("over"), held down, and disabled; in high contrast, in the system's
// button colours. It is clicked by the mouse, by Enter while it has the
// focus (the key goes no further), by Space when the key is released, and
// by BM_CLICK. To a screen reader it is a push button: it says so when asked
// for its class and answers BM_GETSTATE, and the reader's "press" is a
// BM_CLICK, as for the system's own buttons.
#include "XiButton.h"

namespace ui {
namespace {

COLORREF Blend(COLORREF from, COLORREF to, int step, int steps) {
    auto channel = [&](int a, int b) { return a + (b - a) * step / steps; };
    return RGB(channel(GetRValue(from), GetRValue(to)), channel(GetGValue(from), GetGValue(to)),
               channel(GetBValue(from), GetBValue(to)));
}

// A dotted frame in one colour, every other pixel.
void DottedFrame(HDC dc, const RECT& rect, COLORREF color) {
    for (int x = rect.left; x < rect.right; x += 2) {
        SetPixelV(dc, x, rect.top, color);
        SetPixelV(dc, x, rect.bottom - 1, color);
    }
    for (int y = rect.top; y < rect.bottom; y += 2) {
        SetPixelV(dc, rect.left, y, color);
        SetPixelV(dc, rect.right - 1, y, color);
    }
}

const TXiButton::Scheme kGrass{
    // face, gradient, dark edge, light edge, border, text
    {Rgb(0xB7EB98), Rgb(0xFFBE37), Rgb(0x5CB924), Rgb(0xDBF5CB), Rgb(0x376F15), Rgb(0x000000)},
    {Rgb(0x96E168), Rgb(0xFFFFFF), Rgb(0x59B423), Rgb(0xCBF0B5), Rgb(0x3D7917), Rgb(0x000000)},
    {Rgb(0x83DC4E), Rgb(0xFFFFFF), Rgb(0xACE789), Rgb(0x3E7D17), Rgb(0x397416), Rgb(0x000000)},
    {Rgb(0xE2E2E2), Rgb(0xFFFFFF), Rgb(0xD8D8D8), Rgb(0xEAEAEA), Rgb(0xC4C4C4), Rgb(0x808080)},
    Rgb(0x21A400),
    false,
};

const TXiButton::Scheme kNeoRose{
    {Rgb(0xFFE8E8), Rgb(0xFF9595), Rgb(0xFF8282), Rgb(0xFFDDDD), Rgb(0x9D0000), Rgb(0x000000)},
    {Rgb(0xFFDFDF), Rgb(0xFF7777), Rgb(0xFF6A6A), Rgb(0xFFD7D7), Rgb(0x9D0000), Rgb(0x000000)},
    {Rgb(0xFFA6A6), Rgb(0xFFB9B9), Rgb(0xFFCECE), Rgb(0xFF5E5E), Rgb(0x9D0000), Rgb(0x000000)},
    {Rgb(0xEEEEEE), Rgb(0xFFFFFF), Rgb(0xD2D2D2), Rgb(0xFFFFFF), Rgb(0x808080), Rgb(0x808080)},
    Rgb(0xFF5E5E),
    true,
};

// The high-contrast scheme: the system's button colours, the edges swapped
// while the button is held.
TXiButton::Scheme SystemScheme() {
    const COLORREF face = GetSysColor(COLOR_BTNFACE);
    const COLORREF text = GetSysColor(COLOR_BTNTEXT);
    const COLORREF frame = GetSysColor(COLOR_WINDOWFRAME);
    const COLORREF light = GetSysColor(COLOR_BTNHIGHLIGHT);
    const COLORREF dark = GetSysColor(COLOR_BTNSHADOW);
    const TXiButton::StateColors up{face, face, dark, light, frame, text};
    const TXiButton::StateColors down{face, face, light, dark, frame, text};
    const TXiButton::StateColors disabled{face,  face,  dark,
                                          light, frame, GetSysColor(COLOR_GRAYTEXT)};
    return {up, up, down, disabled, text, false};
}

} // namespace

const TXiButton::Scheme& TXiButton::SchemeOf(TColorScheme scheme) {
    return scheme == csNeoRose ? kNeoRose : kGrass;
}

void TXiButton::Create(TPanel& panel, const XiButtonArgs& args) {
    RegisterOwnClass("TXiButton", IDC_HAND);
    scheme_ = args.scheme;
    ControlArgs create{"TXiButton", args.id, args.bounds};
    create.text = args.caption;
    create.style = WS_VISIBLE | WS_TABSTOP;
    create.font = {args.fontHeight, false, clBlack};
    create.tabOrder = args.tabOrder;
    create.accessibleClass = TAccessibleClass::acButton; // BS_PUSHBUTTON: a push button
    CreateOn(panel, create);
}

void TXiButton::Paint(HDC dc) {
    const Scheme system = HighContrast() ? SystemScheme() : Scheme{};
    const Scheme& scheme = HighContrast() ? system : SchemeOf(scheme_);
    const StateColors& colors = !IsWindowEnabled(Handle()) ? scheme.disabled
                                : Pressed()                ? scheme.down
                                : Hovered()                ? scheme.over
                                                           : scheme.normal;
    RECT rect{};
    GetClientRect(Handle(), &rect);
    int width = rect.right;
    int height = rect.bottom;

    if (scheme.gradient && height > 1) {
        for (int y = 0; y < height; ++y)
            FillSolid(dc, {0, y, width, y + 1}, Blend(colors.face, colors.gradient, y, height - 1));
    } else {
        FillSolid(dc, rect, colors.face);
    }
    // Border, then the light line inside along the top and left edges and
    // the dark line along the bottom and right edges.
    FillSolid(dc, {0, 0, width, 1}, colors.border);
    FillSolid(dc, {0, height - 1, width, height}, colors.border);
    FillSolid(dc, {0, 0, 1, height}, colors.border);
    FillSolid(dc, {width - 1, 0, width, height}, colors.border);
    FillSolid(dc, {1, 1, width - 1, 2}, colors.lightEdge);
    FillSolid(dc, {1, 1, 2, height - 1}, colors.lightEdge);
    FillSolid(dc, {1, height - 2, width - 1, height - 1}, colors.darkEdge);
    FillSolid(dc, {width - 2, 1, width - 1, height - 1}, colors.darkEdge);

    RECT textRect = rect;
    if (Pressed()) OffsetRect(&textRect, 1, 1);
    SelectScope font(dc, Font());
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, colors.text);
    std::string text = Text();
    DrawTextA(dc, text.c_str(), static_cast<int>(text.size()), &textRect,
              DT_CENTER | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);

    if (GetFocus() == Handle()) DottedFrame(dc, {3, 3, width - 3, height - 3}, scheme.focus);
}

LRESULT TXiButton::HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) {
    // Pressing the left mouse button on the button gives it the focus.
    if (message == WM_LBUTTONDOWN) ::SetFocus(Handle());
    if (HandlePressMessage(message, lParam)) return 0;
    switch (message) {
    case WM_ERASEBKGND:
        return 1;
    case WM_PAINT: {
        PaintScope paint(Handle());
        RECT rect{};
        GetClientRect(Handle(), &rect);
        BufferedPaint buffer(paint.dc(), rect.right, rect.bottom);
        Paint(buffer.dc());
        return 0;
    }
    case WM_SETFOCUS:
    case WM_KILLFOCUS:
        spaceDown_ = false;
        Redraw();
        return 0;
    case WM_GETDLGCODE:
        return DLGC_BUTTON;
    case BM_CLICK:
        Click();
        return 0;
    case BM_GETSTATE:
        return (Pressed() ? BST_PUSHED : 0) | (Focused() ? BST_FOCUS : 0);
    case UM_WANTSKEY:
        return wParam == VK_RETURN ? 1 : 0;
    case WM_KEYDOWN:
        if (wParam == VK_RETURN) {
            Click();
        } else if (wParam == VK_SPACE && !spaceDown_) {
            spaceDown_ = true;
            Redraw();
        }
        return 0;
    case WM_KEYUP:
        if (wParam == VK_SPACE && spaceDown_) {
            spaceDown_ = false;
            Redraw();
            Click();
        }
        return 0;
    case WM_ENABLE:
    case WM_SETTEXT: {
        LRESULT result = DefaultHandling(message, wParam, lParam);
        Redraw();
        return result;
    }
    default:
        return TControl::HandleMessage(message, wParam, lParam);
    }
}

} // namespace ui
