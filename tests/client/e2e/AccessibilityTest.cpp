// Palvex as a screen reader meets it: what each control is through Microsoft
// Active Accessibility (AccessibleObjectFromWindow, asked from this process
// as a reader asks), the order in which the controls' windows lie, and the
// alert that announces the Caps Lock notice.
//
// Wine's accessibility stops short of Windows': its oleacc makes a control's
// own object only for edit boxes (role, protection, value) and names them
// only after a window of the class Static; for any other class it gives a
// plain client object (role "client", no default action). So for buttons
// and labels the tests check what Windows' oleacc decides by (the class the
// window says it stands for, its style, BM_CLICK and BM_GETSTATE) and the
// name; for an edit box's name, the label in the window right above it.
// Wine keeps no focus-cue state at all: the window layer's tests check that
// Palvex clears the hiding.
#include "PalvexHarness.h"
#include "XDisplay.h"

#include <oleacc.h>

namespace e2e {
namespace {

using namespace windriver;

// The answers to OBJID_QUERYCLASSNAMEIDX: 65536 plus the index of the
// standard class whose accessible object the window takes.
constexpr long ButtonClass = 65536 + 2;
constexpr long StaticClass = 65536 + 3;
constexpr long EditClass = 65536 + 4;

// What a screen reader learns of one window's client object.
struct Described {
    long standsFor = 0; // the window's answer to OBJID_QUERYCLASSNAMEIDX
    long role = 0;
    std::string name;
    long state = 0;
    HRESULT valueResult = E_FAIL;
    std::string value;
};

std::string Narrow(BSTR text) {
    std::string out;
    for (const wchar_t* c = text; c && *c; ++c)
        out += *c < 0x100 ? static_cast<char>(*c) : '?';
    return out;
}

// A BSTR freed when it goes.
struct OwnedText {
    BSTR text = nullptr;
    ~OwnedText() { SysFreeString(text); }
};

Described Describe(HWND window) {
    Described d;
    DWORD_PTR standsFor = 0;
    SendMessageTimeoutA(window, WM_GETOBJECT, 0, static_cast<LPARAM>(OBJID_QUERYCLASSNAMEIDX),
                        SMTO_ABORTIFHUNG, 5000, &standsFor);
    d.standsFor = static_cast<long>(standsFor);
    IAccessible* object = nullptr;
    // __uuidof: mingw's import library names IID_IAccessible after a symbol
    // of the DLL rather than the interface's identifier.
    if (FAILED(AccessibleObjectFromWindow(window, static_cast<DWORD>(OBJID_CLIENT),
                                          __uuidof(IAccessible),
                                          reinterpret_cast<void**>(&object))) ||
        !object) {
        ADD_FAILURE() << "no accessible object for control " << GetDlgCtrlID(window);
        return d;
    }
    VARIANT self;
    VariantInit(&self);
    self.vt = VT_I4;
    self.lVal = CHILDID_SELF;
    VARIANT out;
    VariantInit(&out);
    if (SUCCEEDED(object->get_accRole(self, &out)) && out.vt == VT_I4) d.role = out.lVal;
    VariantClear(&out);
    if (SUCCEEDED(object->get_accState(self, &out)) && out.vt == VT_I4) d.state = out.lVal;
    VariantClear(&out);
    OwnedText name;
    if (object->get_accName(self, &name.text) == S_OK) d.name = Narrow(name.text);
    OwnedText value;
    d.valueResult = object->get_accValue(self, &value.text);
    if (d.valueResult == S_OK) d.value = Narrow(value.text);
    object->Release();
    return d;
}

class PalvexForAReader : public PalvexTest {
  protected:
    void SetUp() override {
        PalvexTest::SetUp();
        ASSERT_TRUE(SUCCEEDED(CoInitialize(nullptr)));
    }
    void TearDown() override {
        PalvexTest::TearDown();
        CoUninitialize();
    }

    // The panel's child windows, top first: the order a reader walks them.
    std::vector<int> WindowOrder(int panel) const {
        std::vector<int> ids;
        for (HWND w = GetWindow(Control(panel), GW_CHILD); w; w = GetWindow(w, GW_HWNDNEXT))
            ids.push_back(GetDlgCtrlID(w));
        return ids;
    }
};

// The logon panel with a user name and a password typed: every control says
// what it is, and the password stays with Palvex.
TEST_F(PalvexForAReader, EachControlOfTheLogonPanelSaysWhatItIs) {
    StartPalvex();
    ASSERT_TRUE(WaitForForm());
    ASSERT_TRUE(WaitUntil([&] { return IsShown(Control(IdP)); }));
    TypeInto(IdEdit1, "anna");
    TypeInto(IdEdit2, "secret");
    ASSERT_TRUE(WaitUntil([&] { return FocusOf(palvex_->id()) == Control(IdEdit2); }));

    struct Expected {
        const char* what;
        int id;
        long standsFor;
        const char* name; // nullptr: an edit box, named by its label
    };
    const Expected controls[] = {
        {"title", IdLabel5, StaticClass, "CONNEXION AU SERVEUR BREVALIS"},
        {"X", IdSpeedButton1, ButtonClass, "X"},
        {"user name label", IdLabel6, StaticClass, "Utilisateur : "},
        {"user name box", IdEdit1, EditClass, nullptr},
        {"password label", IdLabel7, StaticClass, "Mot de passe : "},
        {"password box", IdEdit2, EditClass, nullptr},
        {"VALIDER", IdXiButton1, ButtonClass, "VALIDER"},
        {"ANNULER", IdXiButton3, ButtonClass, "ANNULER"},
    };
    for (const Expected& control : controls) {
        SCOPED_TRACE(control.what);
        const HWND window = Control(control.id);
        const Described d = Describe(window);
        EXPECT_EQ(d.standsFor, control.standsFor);
        if (control.name) {
            EXPECT_EQ(d.name, control.name);
        } else {
            EXPECT_EQ(d.role, ROLE_SYSTEM_TEXT);
            EXPECT_NE(d.state & STATE_SYSTEM_FOCUSABLE, 0);
        }
        if (control.standsFor == ButtonClass) {
            // BS_PUSHBUTTON, which Windows reads as a push button whose
            // default action, "press", is BM_CLICK.
            EXPECT_EQ(GetWindowLongPtrA(window, GWL_STYLE) & BS_TYPEMASK, BS_PUSHBUTTON);
        }
    }

    const Described userName = Describe(Control(IdEdit1));
    EXPECT_EQ(userName.value, "anna");
    EXPECT_EQ(userName.state & STATE_SYSTEM_PROTECTED, 0);
    const Described password = Describe(Control(IdEdit2));
    EXPECT_NE(password.state & STATE_SYSTEM_PROTECTED, 0);
    EXPECT_NE(password.state & STATE_SYSTEM_FOCUSED, 0);
    EXPECT_EQ(password.valueResult, E_ACCESSDENIED);
    EXPECT_EQ(password.value, "");
    EXPECT_NE(password.name, "secret");

    // The gradient buttons tell a reader whether they have the focus.
    EXPECT_EQ(SendMessageA(Control(IdXiButton1), BM_GETSTATE, 0, 0) & BST_FOCUS, 0);
    ASSERT_TRUE(XDoTool("key Tab"));
    ASSERT_TRUE(WaitUntil([&] { return FocusOf(palvex_->id()) == Control(IdXiButton1); }));
    EXPECT_NE(SendMessageA(Control(IdXiButton1), BM_GETSTATE, 0, 0) & BST_FOCUS, 0);
    ASSERT_TRUE(XDoTool("key Escape"));
    EXPECT_TRUE(Ends());
}

// A reader's "press" on VALIDER (BM_CLICK) is a click: with the user name
// box empty, the click's own message.
TEST_F(PalvexForAReader, PressingValiderIsAClick) {
    StartPalvex();
    ASSERT_TRUE(WaitForForm());
    ASSERT_TRUE(WaitUntil([&] { return IsShown(Control(IdP)); }));
    PostMessageA(Control(IdXiButton1), BM_CLICK, 0, 0);
    EXPECT_EQ(NextMessage(), text::EnterUserName);
    CloseMessage();
    ASSERT_TRUE(XKeysTo(form_, "Escape"));
    EXPECT_TRUE(Ends());
}

// Each label lies right above its box, and both panels read from top left
// to bottom right; the two titles of the installation panel in their order.
TEST_F(PalvexForAReader, WindowsLieInReadingOrder) {
    StartPalvex();
    ASSERT_TRUE(WaitForForm());
    ASSERT_TRUE(WaitUntil([&] { return IsShown(Control(IdP)); }));
    const std::pair<int, int> labelled[] = {{IdLabel6, IdEdit1}, {IdLabel7, IdEdit2}};
    for (const auto& [label, box] : labelled) {
        SCOPED_TRACE(WindowText(Control(label)));
        EXPECT_EQ(GetWindow(Control(box), GW_HWNDPREV), Control(label));
    }
    EXPECT_EQ(WindowOrder(IdP),
              (std::vector<int>{IdImage1, IdLabel5, IdSpeedButton1, IdLabel6, IdEdit1, IdLabel7,
                                IdEdit2, IdCapsLockNotice, IdXiButton1, IdXiButton3}));
    EXPECT_EQ(WindowOrder(IdP2), (std::vector<int>{IdImage2, IdLabel4, IdLabel1, IdSpeedButton2,
                                                   IdCB, IdXiButton2, IdXiButton4}));
    ASSERT_TRUE(XKeysTo(form_, "Escape"));
    EXPECT_TRUE(Ends());
}

// The alerts that Palvex raises, as a reader's out-of-context hook gets them.
struct Alert {
    HWND window;
    LONG object;
    LONG child;
    bool operator==(const Alert& o) const {
        return window == o.window && object == o.object && child == o.child;
    }
};
std::vector<Alert> alerts;

void CALLBACK RecordAlert(HWINEVENTHOOK, DWORD, HWND window, LONG object, LONG child, DWORD,
                          DWORD) {
    alerts.push_back({window, object, child});
}

// Caps Lock turned on through X while the pupil types: the notice is
// announced, as itself, each time it appears.
TEST_F(PalvexForAReader, CapsLockNoticeIsAnnounced) {
    StartPalvex();
    ASSERT_TRUE(WaitForForm());
    ASSERT_TRUE(WaitUntil([&] { return FocusOf(palvex_->id()) == Control(IdEdit1); }));
    const HWND notice = Control(IdCapsLockNotice);
    alerts.clear();
    const HWINEVENTHOOK hook =
        SetWinEventHook(EVENT_SYSTEM_ALERT, EVENT_SYSTEM_ALERT, nullptr, RecordAlert, palvex_->id(),
                        0, WINEVENT_OUTOFCONTEXT);
    ASSERT_NE(hook, nullptr);
    const Alert expected{notice, OBJID_CLIENT, CHILDID_SELF};
    ASSERT_TRUE(XKeysTo(form_, "Caps_Lock"));
    EXPECT_TRUE(WaitUntil([&] { return alerts.size() == 1; })) << "no alert";
    EXPECT_TRUE(IsShown(notice));
    ASSERT_TRUE(XKeysTo(form_, "Caps_Lock"));
    EXPECT_TRUE(WaitUntil([&] { return !IsShown(notice); }));
    ASSERT_TRUE(XKeysTo(form_, "Caps_Lock"));
    EXPECT_TRUE(WaitUntil([&] { return alerts.size() >= 2; })) << "no second alert";
    EXPECT_EQ(alerts, (std::vector<Alert>{expected, expected}));
    UnhookWinEvent(hook);
    ASSERT_TRUE(XKeysTo(form_, "Caps_Lock"));
    EXPECT_TRUE(WaitUntil([&] { return !IsShown(notice); }));
    ASSERT_TRUE(XKeysTo(form_, "Escape"));
    EXPECT_TRUE(Ends());
}

} // namespace
} // namespace e2e
