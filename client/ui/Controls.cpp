// The form, the panels and the simple controls of the window layer.
//
// Transparency: a label or picture is a child window of its own, yet shows
// its panel through it. When it paints, it asks the panel to paint, into its
// device context, the panel's face and bevels and then every transparent
// control at its place in the order they were made, itself included: so
// overlapping labels stack in creation order whichever of their windows
// lies on top. Everything is painted off-screen first.
//
// Window order: the controls of a panel lie in the order they are made, the
// first on top. That is the order in which a screen reader walks them, and
// it names an edit box after the label in the window right above it, so a
// panel's controls are made in reading order, each label right before its
// box. Painting does not depend on that order (see TPanel::PaintBehind).
//
// High contrast: the form and the panels take the window colour, texts the
// window text colour; edit boxes and check boxes are drawn by the system.
#include "Controls.h"

#include <algorithm>

#include "Application.h"

namespace ui {
namespace {

constexpr UINT UM_FIRSTACTIVATE = WM_APP + 0x101;

// A one-pixel frame: top and left in one colour, bottom and right in the
// other; the rectangle then shrinks by one pixel.
void Frame3D(HDC dc, RECT& rect, COLORREF topLeft, COLORREF bottomRight) {
    FillSolid(dc, {rect.left, rect.top, rect.right - 1, rect.top + 1}, topLeft);
    FillSolid(dc, {rect.left, rect.top, rect.left + 1, rect.bottom - 1}, topLeft);
    FillSolid(dc, {rect.right - 1, rect.top, rect.right, rect.bottom}, bottomRight);
    FillSolid(dc, {rect.left, rect.bottom - 1, rect.right, rect.bottom}, bottomRight);
    InflateRect(&rect, -1, -1);
}

RECT ClientRect(HWND window) {
    RECT rect{};
    GetClientRect(window, &rect);
    return rect;
}

RECT Scaled(const Bounds& bounds) {
    int left = Scale(bounds.left);
    int top = Scale(bounds.top);
    return {left, top, left + Scale(bounds.width), top + Scale(bounds.height)};
}

bool KeyHeld(int virtualKey) {
    return (GetKeyState(virtualKey) & 0x8000) != 0;
}

} // namespace

// ---- TControl ---------------------------------------------------------------

void TControl::CreateOn(TPanel& panel, const ControlArgs& args) {
    panel_ = &panel;
    font_ = MakeFont(args.font);
    fontColor_ = args.font.color;
    accessibleClass_ = args.accessibleClass;
    CreateArgs create{args.className};
    create.text = args.text;
    // A transparent control lies beneath the others wherever they overlap,
    // whatever the window order: it leaves their places out when it paints
    // (see TPanel::ClipOpaqueControls), and they paint there, unclipped by it.
    create.style = WS_CHILD | (Transparent() ? WS_CLIPSIBLINGS : 0) | args.style;
    create.exStyle = args.exStyle;
    create.parent = panel.Handle();
    create.id = args.id;
    create.rect = Scaled(args.bounds);
    if (args.pixelSize.cx > 0) {
        create.rect.right = create.rect.left + args.pixelSize.cx;
        create.rect.bottom = create.rect.top + args.pixelSize.cy;
    }
    CreateHandle(create);
    if (!Handle()) return;
    SendMessageA(Handle(), WM_SETFONT, reinterpret_cast<WPARAM>(font_.get()), FALSE);
    // Below the controls made before it: the panel reads top to bottom.
    SetWindowPos(Handle(), HWND_BOTTOM, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    panel.AddControl(*this, args.tabOrder);
}

COLORREF TControl::FontColor() const {
    return HighContrast() ? GetSysColor(COLOR_WINDOWTEXT) : ToRgb(fontColor_);
}

LRESULT TControl::HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) {
    // The object id arrives as a 32-bit value, sign-extended or not.
    if (message == WM_GETOBJECT && static_cast<LONG>(lParam) == OBJID_QUERYCLASSNAMEIDX &&
        accessibleClass_ != TAccessibleClass::acNone)
        return static_cast<LRESULT>(accessibleClass_);
    return DefaultHandling(message, wParam, lParam);
}

void TControl::Click() {
    if (OnClick) Application.Guard([this] { OnClick(*this); });
}

void TControl::PaintBackdrop(HDC dc) {
    if (panel_) panel_->PaintBehind(dc, *this);
}

bool TControl::HandleTransparentMessage(UINT message, LRESULT& result) {
    switch (message) {
    case WM_NCHITTEST:
        result = HTTRANSPARENT;
        return true;
    case WM_ERASEBKGND:
        result = 1;
        return true;
    case WM_PAINT: {
        PaintScope paint(Handle());
        RECT rect = ClientRect(Handle());
        if (panel_) panel_->ClipOpaqueControls(paint.dc(), *this);
        BufferedPaint buffer(paint.dc(), rect.right, rect.bottom);
        PaintBackdrop(buffer.dc()); // the control's own content included
        result = 0;
        return true;
    }
    default:
        return false;
    }
}

bool TControl::ContainsMousePoint(LPARAM lParam) const {
    POINT point{static_cast<short>(LOWORD(lParam)), static_cast<short>(HIWORD(lParam))};
    RECT rect = ClientRect(Handle());
    return PtInRect(&rect, point) != FALSE;
}

void TControl::SetHover(bool hover) {
    if (hover_ == hover) return;
    hover_ = hover;
    if (hover) {
        TRACKMOUSEEVENT track{sizeof track, TME_LEAVE, Handle(), 0};
        TrackMouseEvent(&track);
    }
    InvalidateRect(Handle(), nullptr, FALSE);
}

bool TControl::HandlePressMessage(UINT message, LPARAM lParam) {
    switch (message) {
    case WM_MOUSEMOVE:
        SetHover(ContainsMousePoint(lParam));
        return true;
    case WM_MOUSELEAVE:
        if (!mouseDown_) SetHover(false);
        return true;
    case WM_LBUTTONDOWN:
        mouseDown_ = true;
        SetCapture(Handle());
        SetHover(true);
        InvalidateRect(Handle(), nullptr, FALSE);
        return true;
    case WM_LBUTTONUP: {
        if (!mouseDown_) return true;
        mouseDown_ = false;
        ReleaseCapture();
        const bool inside = ContainsMousePoint(lParam);
        SetHover(inside);
        InvalidateRect(Handle(), nullptr, FALSE);
        if (inside) Click();
        return true;
    }
    case WM_CAPTURECHANGED:
        if (mouseDown_) {
            mouseDown_ = false;
            InvalidateRect(Handle(), nullptr, FALSE);
        }
        return true;
    default:
        return false;
    }
}

// ---- TForm ------------------------------------------------------------------

void TForm::Create(const FormArgs& args) {
    RegisterOwnClass(args.className, IDC_ARROW);
    ReadHighContrast();
    keyPreview_ = args.keyPreview;
    background_.reset(CreateSolidBrush(ToRgb(args.color)));
    int width = Scale(args.clientBounds.width);
    int height = Scale(args.clientBounds.height);
    int left = (GetSystemMetrics(SM_CXSCREEN) - width) / 2;
    int top = (GetSystemMetrics(SM_CYSCREEN) - height) / 2;
    CreateArgs create{args.className};
    create.style = WS_POPUP | WS_CLIPCHILDREN;
    // Owned by the application window, which alone carries the taskbar
    // button. Being owned, not a tool window, is also what makes a window
    // manager hand the form the keyboard when it appears: an unowned window
    // that asks to stay out of the taskbar is passed over.
    create.exStyle = args.topmost ? WS_EX_TOPMOST : 0;
    create.parent = Application.Handle();
    create.rect = {left, top, left + width, top + height};
    CreateHandle(create);
}

void TForm::AddPanel(TPanel& panel, int tabOrder) {
    panels_.push_back({&panel, tabOrder});
    std::stable_sort(panels_.begin(), panels_.end(), [](const PanelEntry& a, const PanelEntry& b) {
        return a.tabOrder < b.tabOrder;
    });
}

void TForm::DoCreate() {
    if (OnCreate) Application.Guard([this] { OnCreate(); });
}

void TForm::Close() {
    if (Handle()) SendMessageA(Handle(), WM_CLOSE, 0, 0);
}

bool TForm::Topmost() const {
    return Handle() && (GetWindowLongPtrA(Handle(), GWL_EXSTYLE) & WS_EX_TOPMOST) != 0;
}

void TForm::SetTopmost(bool topmost) {
    if (!Handle()) return;
    // Wine keeps an owned window next to its owner's neighbours when it is
    // asked to leave the topmost band, so it never leaves it: the form lets
    // go of its owner for that one move and takes it back at once.
    HWND owner = topmost ? nullptr : GetWindow(Handle(), GW_OWNER);
    if (owner) SetWindowLongPtrA(Handle(), GWLP_HWNDPARENT, 0);
    SetWindowPos(Handle(), topmost ? HWND_TOPMOST : HWND_NOTOPMOST, 0, 0, 0, 0,
                 SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    if (owner) SetWindowLongPtrA(Handle(), GWLP_HWNDPARENT, reinterpret_cast<LONG_PTR>(owner));
}

bool TForm::Owns(HWND window) const {
    return Handle() && window && (window == Handle() || IsChild(Handle(), window));
}

bool TForm::PreviewMessage(MSG& message) {
    if (!Owns(message.hwnd)) return false;
    switch (message.message) {
    case WM_KEYDOWN:
        if (SendMessageA(message.hwnd, UM_WANTSKEY, message.wParam, 0)) {
            // Dispatched untranslated: the key makes no character that the
            // key preview could see.
            DispatchMessageA(&message);
            return true;
        }
        if (message.wParam == VK_TAB) {
            if (!KeyHeld(VK_CONTROL) && !KeyHeld(VK_MENU)) SelectNext(!KeyHeld(VK_SHIFT));
            return true;
        }
        return false;
    case WM_CHAR: {
        if (!keyPreview_ || !OnKeyPress) return false;
        char key = static_cast<char>(message.wParam);
        Application.Guard([&] { OnKeyPress(*this, key); });
        if (key == '\0') return true;
        message.wParam = static_cast<unsigned char>(key);
        return false;
    }
    default:
        return false;
    }
}

std::vector<HWND> TForm::TabStops() const {
    std::vector<HWND> stops;
    for (const PanelEntry& entry : panels_) {
        if (!IsWindowVisible(entry.panel->Handle())) continue;
        std::vector<HWND> inPanel = entry.panel->TabStops();
        stops.insert(stops.end(), inPanel.begin(), inPanel.end());
    }
    return stops;
}

void TForm::SelectNext(bool forward) {
    std::vector<HWND> stops = TabStops();
    if (stops.empty()) return;
    auto current = std::find(stops.begin(), stops.end(), GetFocus());
    std::size_t count = stops.size();
    std::size_t next;
    if (current == stops.end()) {
        next = forward ? 0 : count - 1;
    } else {
        std::size_t index = static_cast<std::size_t>(current - stops.begin());
        next = forward ? (index + 1) % count : (index + count - 1) % count;
    }
    ::SetFocus(stops[next]);
    ShowFocusCues(stops[next]);
}

LRESULT TForm::HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_ERASEBKGND: {
        RECT rect = ClientRect(Handle());
        FillRect(reinterpret_cast<HDC>(wParam), &rect,
                 HighContrast() ? GetSysColorBrush(COLOR_WINDOW) : background_.get());
        return 1;
    }
    case WM_SETTINGCHANGE:
    case WM_SYSCOLORCHANGE:
        // The scheme may have been switched, or its colours changed.
        ReadHighContrast();
        RedrawWindow(Handle(), nullptr, nullptr,
                     RDW_INVALIDATE | RDW_ERASE | RDW_FRAME | RDW_ALLCHILDREN);
        return DefaultHandling(message, wParam, lParam);
    case WM_ACTIVATE:
        if (LOWORD(wParam) == WA_INACTIVE) {
            HWND focus = GetFocus();
            if (Owns(focus) && focus != Handle()) lastFocus_ = focus;
            return DefaultHandling(message, wParam, lParam);
        }
        if (!activated_) {
            activated_ = true;
            // Run once the activation itself is complete: the handler may
            // open message boxes, which must not nest inside it.
            PostMessageA(Handle(), UM_FIRSTACTIVATE, 0, 0);
        }
        if (lastFocus_ && Owns(lastFocus_) && IsWindowVisible(lastFocus_)) {
            ::SetFocus(lastFocus_);
            ShowFocusCues(lastFocus_);
            return 0;
        }
        return DefaultHandling(message, wParam, lParam);
    case UM_FIRSTACTIVATE:
        if (OnActivate) Application.Guard([this] { OnActivate(); });
        if (Application.Terminated()) return 0;
        // The handler may have shown another program's window (the taskbar)
        // and lost the foreground with it: the form takes it back.
        if (GetForegroundWindow() != Handle()) SetForegroundWindow(Handle());
        // As the framework does: a form that comes up with the focus on no
        // control gives it to the first one in the tab order.
        if (!Owns(GetFocus()) || GetFocus() == Handle()) SelectNext(true);
        return 0;
    case WM_CLOSE: {
        TCloseAction action = TCloseAction::caHide;
        if (OnClose) Application.Guard([&] { OnClose(*this, action); });
        if (action == TCloseAction::caNone) return 0;
        // The main form: closing it ends the program.
        Hide();
        Application.Terminate();
        return 0;
    }
    default:
        return DefaultHandling(message, wParam, lParam);
    }
}

// ---- TPanel -----------------------------------------------------------------

void TPanel::Create(TForm& form, const PanelArgs& args) {
    RegisterOwnClass("TPanel", IDC_ARROW);
    color_ = ToRgb(args.color);
    brush_.reset(CreateSolidBrush(color_));
    CreateArgs create{"TPanel"};
    create.style = WS_CHILD | WS_CLIPCHILDREN | WS_CLIPSIBLINGS; // hidden until shown
    create.parent = form.Handle();
    create.id = args.id;
    create.rect = Scaled(args.bounds);
    CreateHandle(create);
    form.AddPanel(*this, args.tabOrder);
}

void TPanel::AddControl(TControl& control, int tabOrder) {
    controls_.push_back({&control, tabOrder});
}

std::vector<HWND> TPanel::TabStops() const {
    std::vector<ControlEntry> ordered;
    for (const ControlEntry& entry : controls_)
        if (entry.tabOrder >= 0) ordered.push_back(entry);
    std::stable_sort(
        ordered.begin(), ordered.end(),
        [](const ControlEntry& a, const ControlEntry& b) { return a.tabOrder < b.tabOrder; });
    std::vector<HWND> stops;
    for (const ControlEntry& entry : ordered) {
        HWND window = entry.control->Handle();
        if (window && IsWindowVisible(window) && IsWindowEnabled(window)) stops.push_back(window);
    }
    return stops;
}

COLORREF TPanel::Color() const {
    return HighContrast() ? GetSysColor(COLOR_WINDOW) : color_;
}

HBRUSH TPanel::FaceBrush() const {
    return HighContrast() ? GetSysColorBrush(COLOR_WINDOW) : brush_.get();
}

// Outer bevel raised, two pixels of the panel's colour, inner bevel lowered.
void TPanel::PaintFace(HDC dc) {
    RECT rect = ClientRect(Handle());
    FillSolid(dc, rect, Color());
    COLORREF highlight = GetSysColor(COLOR_BTNHIGHLIGHT);
    COLORREF shadow = GetSysColor(COLOR_BTNSHADOW);
    Frame3D(dc, rect, highlight, shadow);
    InflateRect(&rect, -2, -2);
    Frame3D(dc, rect, shadow, highlight);
}

void TPanel::PaintBehind(HDC dc, const TControl& child) {
    RECT childRect = child.BoundsRect();
    SavedDcState saved(dc);
    SetViewportOrgEx(dc, -childRect.left, -childRect.top, nullptr);
    PaintFace(dc);
    const bool wholeStack = child.Transparent();
    for (const ControlEntry& entry : controls_) {
        TControl* sibling = entry.control;
        if (sibling == &child && !wholeStack) break;
        if (!sibling->Transparent() || !sibling->Visible()) continue;
        RECT siblingRect = sibling->BoundsRect();
        RECT overlap;
        if (!IntersectRect(&overlap, &siblingRect, &childRect)) continue;
        SavedDcState siblingState(dc);
        SetViewportOrgEx(dc, siblingRect.left - childRect.left, siblingRect.top - childRect.top,
                         nullptr);
        IntersectClipRect(dc, 0, 0, siblingRect.right - siblingRect.left,
                          siblingRect.bottom - siblingRect.top);
        sibling->PaintContent(dc);
    }
}

void TPanel::ClipOpaqueControls(HDC dc, const TControl& child) {
    RECT childRect = child.BoundsRect();
    for (const ControlEntry& entry : controls_) {
        TControl* sibling = entry.control;
        if (sibling == &child || sibling->Transparent() || !sibling->Visible()) continue;
        RECT siblingRect = sibling->BoundsRect();
        OffsetRect(&siblingRect, -childRect.left, -childRect.top);
        ExcludeClipRect(dc, siblingRect.left, siblingRect.top, siblingRect.right,
                        siblingRect.bottom);
    }
}

LRESULT TPanel::HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_ERASEBKGND:
        return 1;
    case WM_PAINT: {
        PaintScope paint(Handle());
        PaintFace(paint.dc());
        return 0;
    }
    case WM_CTLCOLORSTATIC:
    case WM_CTLCOLORBTN: {
        // The check box is drawn on the panel's colour.
        auto dc = reinterpret_cast<HDC>(wParam);
        auto child = reinterpret_cast<HWND>(lParam);
        for (const ControlEntry& entry : controls_) {
            if (entry.control->Handle() != child) continue;
            SetBkColor(dc, Color());
            SetTextColor(dc, entry.control->FontColor());
            return reinterpret_cast<LRESULT>(FaceBrush());
        }
        return DefaultHandling(message, wParam, lParam);
    }
    default:
        return DefaultHandling(message, wParam, lParam);
    }
}

// ---- TLabel -----------------------------------------------------------------

void TLabel::Create(TPanel& panel, const LabelArgs& args) {
    RegisterOwnClass("TLabel", IDC_ARROW);
    alignment_ = args.alignment;
    ControlArgs create{"TLabel", args.id, args.bounds};
    create.text = args.caption;
    create.style = WS_VISIBLE;
    create.font = args.font;
    create.accessibleClass = TAccessibleClass::acStatic;
    CreateOn(panel, create);
}

void TLabel::PaintContent(HDC dc) {
    RECT rect = ClientRect(Handle());
    UINT format = DT_NOPREFIX | DT_EXPANDTABS | DT_WORDBREAK;
    if (alignment_ == TAlignment::taCenter) format |= DT_CENTER;
    if (alignment_ == TAlignment::taRightJustify) format |= DT_RIGHT;
    SelectScope font(dc, Font());
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, FontColor());
    std::string text = Text();
    DrawTextA(dc, text.c_str(), static_cast<int>(text.size()), &rect, format);
}

LRESULT TLabel::HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) {
    LRESULT result = 0;
    if (HandleTransparentMessage(message, result)) return result;
    switch (message) {
    case WM_SETTEXT:
        result = DefaultHandling(message, wParam, lParam);
        InvalidateRect(Handle(), nullptr, FALSE);
        return result;
    default:
        return TControl::HandleMessage(message, wParam, lParam);
    }
}

// ---- TEdit ------------------------------------------------------------------

void TEdit::Create(TPanel& panel, const EditArgs& args) {
    RegisterSuperclass("TEdit", "EDIT");
    ControlArgs create{"TEdit", args.id, args.bounds};
    create.style = WS_VISIBLE | WS_TABSTOP | ES_AUTOHSCROLL | (args.passwordChar ? ES_PASSWORD : 0);
    create.exStyle = WS_EX_CLIENTEDGE;
    create.font = args.font;
    create.tabOrder = args.tabOrder;
    create.accessibleClass = TAccessibleClass::acEdit;
    CreateOn(panel, create);
    if (args.passwordChar && Handle())
        SendMessageA(Handle(), EM_SETPASSWORDCHAR, static_cast<unsigned char>(args.passwordChar),
                     0);
}

// ---- TCheckBox --------------------------------------------------------------

void TCheckBox::Create(TPanel& panel, const CheckBoxArgs& args) {
    RegisterSuperclass("TCheckBox", "BUTTON");
    ControlArgs create{"TCheckBox", args.id, args.bounds};
    create.text = args.caption;
    create.style = WS_VISIBLE | WS_TABSTOP | BS_AUTOCHECKBOX;
    create.font = args.font;
    create.tabOrder = args.tabOrder;
    create.accessibleClass = TAccessibleClass::acButton;
    CreateOn(panel, create);
    SetChecked(args.checked);
}

bool TCheckBox::Checked() const {
    return Handle() && SendMessageA(Handle(), BM_GETCHECK, 0, 0) == BST_CHECKED;
}

void TCheckBox::SetChecked(bool checked) {
    if (Handle()) SendMessageA(Handle(), BM_SETCHECK, checked ? BST_CHECKED : BST_UNCHECKED, 0);
}

// ---- TSpeedButton -----------------------------------------------------------

void TSpeedButton::Create(TPanel& panel, const SpeedButtonArgs& args) {
    RegisterOwnClass("TSpeedButton", IDC_HAND);
    ControlArgs create{"TSpeedButton", args.id, args.bounds};
    create.text = args.caption;
    create.style = WS_VISIBLE | BS_PUSHBUTTON;
    create.font = args.font;
    create.accessibleClass = TAccessibleClass::acButton;
    CreateOn(panel, create);
}

// Flat: no frame until the mouse is over the button.
void TSpeedButton::Paint(HDC dc) {
    RECT rect = ClientRect(Handle());
    PaintBackdrop(dc);
    bool pressed = HeldByMouse();
    if (pressed)
        DrawEdge(dc, &rect, BDR_SUNKENOUTER, BF_RECT);
    else if (Hovered())
        DrawEdge(dc, &rect, BDR_RAISEDINNER, BF_RECT);
    if (pressed) OffsetRect(&rect, 1, 1);
    SelectScope font(dc, Font());
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, FontColor());
    std::string text = Text();
    DrawTextA(dc, text.c_str(), static_cast<int>(text.size()), &rect,
              DT_CENTER | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
}

LRESULT TSpeedButton::HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) {
    if (HandlePressMessage(message, lParam)) return 0;
    switch (message) {
    case WM_ERASEBKGND:
        return 1;
    case WM_PAINT: {
        PaintScope paint(Handle());
        RECT rect = ClientRect(Handle());
        BufferedPaint buffer(paint.dc(), rect.right, rect.bottom);
        Paint(buffer.dc());
        return 0;
    }
    case BM_CLICK: // a screen reader's "press"
        Click();
        return 0;
    default:
        return TControl::HandleMessage(message, wParam, lParam);
    }
}

// ---- TImage -----------------------------------------------------------------

void TImage::Create(TPanel& panel, const ImageArgs& args) {
    RegisterOwnClass("TImage", IDC_ARROW);
    picture_.reset(static_cast<HBITMAP>(LoadImageA(GetModuleHandleA(nullptr), args.bitmapResource,
                                                   IMAGE_BITMAP, 0, 0, LR_CREATEDIBSECTION)));
    BITMAP info{};
    if (picture_ && GetObjectA(picture_.get(), sizeof info, &info)) {
        size_ = {info.bmWidth, info.bmHeight};
        // The colour of the bottom-left pixel is transparent.
        mask_.reset(CreateBitmap(size_.cx, size_.cy, 1, 1, nullptr));
        UniqueMemoryDc pictureDc(CreateCompatibleDC(nullptr));
        UniqueMemoryDc maskDc(CreateCompatibleDC(nullptr));
        SelectScope selectPicture(pictureDc.get(), picture_.get());
        SelectScope selectMask(maskDc.get(), mask_.get());
        SetBkColor(pictureDc.get(), GetPixel(pictureDc.get(), 0, size_.cy - 1));
        BitBlt(maskDc.get(), 0, 0, size_.cx, size_.cy, pictureDc.get(), 0, 0, SRCCOPY);
    }
    ControlArgs create{"TImage", args.id, {args.left, args.top, 0, 0}};
    create.style = WS_VISIBLE;
    create.pixelSize = size_; // sized to the picture: only the position is scaled
    CreateOn(panel, create);
}

void TImage::PaintContent(HDC dc) {
    if (!picture_ || !mask_) return;
    UniqueMemoryDc pictureDc(CreateCompatibleDC(dc));
    UniqueMemoryDc maskDc(CreateCompatibleDC(dc));
    SelectScope selectPicture(pictureDc.get(), picture_.get());
    SelectScope selectMask(maskDc.get(), mask_.get());
    SavedDcState saved(dc);
    // picture XOR (backdrop XOR picture) where the mask is 0, backdrop
    // where it is 1.
    SetTextColor(dc, RGB(0, 0, 0));
    SetBkColor(dc, RGB(255, 255, 255));
    BitBlt(dc, 0, 0, size_.cx, size_.cy, pictureDc.get(), 0, 0, SRCINVERT);
    BitBlt(dc, 0, 0, size_.cx, size_.cy, maskDc.get(), 0, 0, SRCAND);
    BitBlt(dc, 0, 0, size_.cx, size_.cy, pictureDc.get(), 0, 0, SRCINVERT);
}

LRESULT TImage::HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) {
    LRESULT result = 0;
    if (HandleTransparentMessage(message, result)) return result;
    return TControl::HandleMessage(message, wParam, lParam);
}

} // namespace ui
