// The form and the controls that the logon window is made of: panels,
// transparent labels, edit boxes, a check box, flat speed buttons and
// pictures. Each control is a child window whose class is its framework
// class name and whose text is its caption, so that tools can find it.
#pragma once

#include <windows.h>

#include <functional>
#include <string>
#include <vector>

#include "Window.h"

namespace ui {

class TPanel;

// A private message: "do you use up this key yourself?" (wParam: the
// virtual key). Controls that answer non-zero get the key before the form's
// key preview and the focus movement see it.
constexpr UINT UM_WANTSKEY = WM_APP + 0x100;

// What a control is to a screen reader: the standard class whose
// accessible object the system makes for it (the answer to WM_GETOBJECT
// with OBJID_QUERYCLASSNAMEIDX, 65536 plus the class's index).
enum class TAccessibleClass : int {
    acNone = 0,
    acButton = 65536 + 2,
    acStatic = 65536 + 3,
    acEdit = 65536 + 4,
};

// What the form's close handler may decide.
enum class TCloseAction { caNone, caHide, caFree, caMinimize };

class TControl : public Window {
  public:
    ~TControl() override { DestroyHandle(); } // before the font goes
    std::function<void(Window& sender)> OnClick;

    TPanel* Panel() const { return panel_; }
    // The text colour: the layout's, or the window text's in high contrast.
    COLORREF FontColor() const;
    // Draws what a transparent control shows on top of its panel, in the
    // control's own client coordinates; the other controls draw nothing.
    virtual void PaintContent(HDC) {}
    virtual bool Transparent() const { return false; }

  protected:
    struct ControlArgs {
        const char* className;
        int id;
        Bounds bounds; // designed, unscaled
        const char* text = "";
        DWORD style = 0;
        DWORD exStyle = 0;
        FontSpec font{};
        int tabOrder = -1; // -1: never takes the focus by Tab
        SIZE pixelSize{};  // when set: the size in screen pixels, not scaled
        TAccessibleClass accessibleClass = TAccessibleClass::acNone;
    };
    void CreateOn(TPanel& panel, const ControlArgs& args);
    // Answers a screen reader's question what the control is; the rest goes
    // to the class's own handling.
    LRESULT HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) override;
    void Click();
    HFONT Font() const { return font_.get(); }
    // Paints what the panel shows at this control's place (see
    // TPanel::PaintBehind): for a transparent control, its content too.
    void PaintBackdrop(HDC dc);
    // Messages of a transparent control that ignores the mouse and paints
    // its panel's backdrop with its content; false for any other message.
    bool HandleTransparentMessage(UINT message, LRESULT& result);
    // The press and hover behaviour of the self-painted buttons: hovered
    // while the mouse is over the control, held while the left button that
    // went down on it is down, clicked when that button comes up over it.
    // Repaints on every change. True when the mouse message was handled.
    bool HandlePressMessage(UINT message, LPARAM lParam);
    bool Hovered() const { return hover_; }
    bool HeldByMouse() const { return mouseDown_ && hover_; }

  private:
    void SetHover(bool hover);
    // Whether the point of a mouse message lies in the client area.
    bool ContainsMousePoint(LPARAM lParam) const;

    bool hover_ = false;
    bool mouseDown_ = false;
    TPanel* panel_ = nullptr; // we don't own it
    UniqueFont font_;
    COLORREF fontColor_ = clWindowText;
    TAccessibleClass accessibleClass_ = TAccessibleClass::acNone;
};

class TForm : public Window {
  public:
    struct FormArgs {
        const char* className;
        Bounds clientBounds;
        COLORREF color = clBlack;
        bool keyPreview = true;
        bool topmost = true;
    };
    void Create(const FormArgs& args);

    std::function<void()> OnCreate;
    std::function<void()> OnActivate; // the first activation only
    std::function<void(Window& sender, TCloseAction& action)> OnClose;
    std::function<void(Window& sender, char& key)> OnKeyPress;

    void AddPanel(TPanel& panel, int tabOrder);
    // Runs OnCreate, guarded; the form's constructor calls it at its end.
    void DoCreate();
    void Close();
    bool Topmost() const;
    void SetTopmost(bool topmost);

    // Called by the event loop for every message before it is dispatched:
    // focus movement by Tab, keys that controls use up, and the key preview
    // of typed characters. True when the message is used up.
    bool PreviewMessage(MSG& message);

  protected:
    LRESULT HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) override;

  private:
    std::vector<HWND> TabStops() const;
    void SelectNext(bool forward);
    bool Owns(HWND window) const;

    struct PanelEntry {
        TPanel* panel; // we don't own it
        int tabOrder;
    };
    std::vector<PanelEntry> panels_;
    UniqueBrush background_;
    bool keyPreview_ = true;
    bool activated_ = false;
    HWND lastFocus_ = nullptr;
};

class TPanel : public Window {
  public:
    struct PanelArgs {
        int id;
        Bounds bounds;
        COLORREF color;
        int tabOrder;
    };
    void Create(TForm& form, const PanelArgs& args);

    // The face colour: the layout's, or the window colour in high contrast.
    COLORREF Color() const;
    // Paints into the child's device context what the panel shows at the
    // child's place: its face and bevels, then the transparent controls
    // there in the order they were made. For a transparent child that is
    // the whole stack, the child's own content included, so that
    // overlapping labels stack in the order they were made whichever
    // window lies on top; for another child, the controls made before it.
    void PaintBehind(HDC dc, const TControl& child);
    // Leaves the other controls' places out of a transparent child's device
    // context: an edit box's frame shows over a label that reaches under it.
    void ClipOpaqueControls(HDC dc, const TControl& child);
    void AddControl(TControl& control, int tabOrder);
    std::vector<HWND> TabStops() const;

  protected:
    LRESULT HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) override;

  private:
    void PaintFace(HDC dc);
    HBRUSH FaceBrush() const;

    struct ControlEntry {
        TControl* control; // we don't own it
        int tabOrder;
    };
    std::vector<ControlEntry> controls_; // in creation order
    COLORREF color_ = clBlack;
    UniqueBrush brush_;
};

enum class TAlignment { taLeftJustify, taRightJustify, taCenter };

class TLabel : public TControl {
  public:
    struct LabelArgs {
        int id;
        Bounds bounds;
        const char* caption;
        FontSpec font;
        TAlignment alignment = TAlignment::taLeftJustify;
    };
    void Create(TPanel& panel, const LabelArgs& args);
    void PaintContent(HDC dc) override;
    bool Transparent() const override { return true; }

  protected:
    LRESULT HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) override;

  private:
    TAlignment alignment_ = TAlignment::taLeftJustify;
};

class TEdit : public TControl {
  public:
    struct EditArgs {
        int id;
        Bounds bounds;
        FontSpec font;
        int tabOrder;
        char passwordChar = '\0';
    };
    void Create(TPanel& panel, const EditArgs& args);
};

class TCheckBox : public TControl {
  public:
    struct CheckBoxArgs {
        int id;
        Bounds bounds;
        const char* caption;
        FontSpec font;
        int tabOrder;
        bool checked;
    };
    void Create(TPanel& panel, const CheckBoxArgs& args);
    bool Checked() const;
    void SetChecked(bool checked);
};

class TSpeedButton : public TControl {
  public:
    struct SpeedButtonArgs {
        int id;
        Bounds bounds;
        const char* caption;
        FontSpec font;
    };
    void Create(TPanel& panel, const SpeedButtonArgs& args);

  protected:
    LRESULT HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) override;

  private:
    void Paint(HDC dc);
};

class TImage : public TControl {
  public:
    struct ImageArgs {
        int id;
        int left;
        int top;
        const char* bitmapResource; // sized to the picture
    };
    void Create(TPanel& panel, const ImageArgs& args);
    void PaintContent(HDC dc) override;
    bool Transparent() const override { return true; }

  protected:
    LRESULT HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) override;

  private:
    UniqueBitmap picture_;
    UniqueBitmap mask_; // 1 where the picture is transparent
    SIZE size_{};
};

} // namespace ui
