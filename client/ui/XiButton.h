// TXiButton: the self-painted gradient push button of the logon window.
#pragma once

#include "Controls.h"

namespace ui {

enum TColorScheme { csGrass, csNeoRose };

class TXiButton : public TControl {
  public:
    struct XiButtonArgs {
        int id;
        Bounds bounds;
        const char* caption;
        TColorScheme scheme;
        int tabOrder;
        int fontHeight = 19;
    };
    void Create(TPanel& panel, const XiButtonArgs& args);

    // The colours of one state of the button.
    struct StateColors {
        COLORREF face;
        COLORREF gradient;
        COLORREF darkEdge;
        COLORREF lightEdge;
        COLORREF border;
        COLORREF text;
    };
    struct Scheme {
        StateColors normal;
        StateColors over;
        StateColors down;
        StateColors disabled;
        COLORREF focus;
        bool gradient; // the face runs from face to gradient colour, top to bottom
    };
    static const Scheme& SchemeOf(TColorScheme scheme);

  protected:
    LRESULT HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) override;

  private:
    void Paint(HDC dc);
    void Redraw() { InvalidateRect(Handle(), nullptr, FALSE); }
    bool Pressed() const { return HeldByMouse() || spaceDown_; }

    TColorScheme scheme_ = csGrass;
    bool spaceDown_ = false;
};

} // namespace ui
