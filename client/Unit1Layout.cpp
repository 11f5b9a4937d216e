// The layout of Form1, read like a form file: every control's place, size,
// text, font, colours, tab order and the handler bound to its event.
// Positions are relative to the parent, in pixels of a 96 dots-per-inch
// screen; the window layer scales them to the screen. Each panel's controls
// are made in the order a person reads the panel, each label right before
// its box: a screen reader walks them in that order and names an edit box
// after the label made right before it.
#include "ControlIds.h"
#include "Unit1.h"

using namespace ui;

namespace {

constexpr COLORREF PeachColor = 12443131; // RGB FB DD BD

const FontSpec TitleFont{19, false, clNavy};
const FontSpec CloseFont{21, false, clRed};
const FontSpec PromptFont{16, true, clNavy};
const FontSpec InputFont{16, true, clWindowText};
// A darker red than the "X": text on the sky blue panel needs a contrast of
// at least 4.5:1, and this one has 4.9:1 (pure red has 2.35:1).
constexpr COLORREF NoticeRed = RGB(0xA0, 0x00, 0x00);

const FontSpec NoticeFont{16, true, NoticeRed};

} // namespace

void TForm1::CreateLayout() {
    Create({"TForm1", {192, 132, 528, 495}, clBlack, /*keyPreview*/ true, /*topmost*/ true});
    OnCreate = [this] { FormCreate(); };
    OnActivate = [this] { FormActivate(); };
    OnClose = [this](Window& sender, TCloseAction& action) { FormClose(sender, action); };
    OnKeyPress = [this](Window& sender, char& key) { FormKeyPress(sender, key); };
    auto bitBtn2Click = [this](Window& sender) { BitBtn2Click(sender); };

    // The logon panel.
    P.Create(*this, {IdP, {8, 8, 497, 225}, clSkyBlue, /*tabOrder*/ 0});
    Image1.Create(P, {IdImage1, 8, 8, "LOGO"});
    Label5.Create(P, {IdLabel5,
                      {96, 28, 361, 25},
                      "CONNEXION AU SERVEUR BREVALIS",
                      TitleFont,
                      TAlignment::taCenter});
    SpeedButton1.Create(P, {IdSpeedButton1, {464, 8, 25, 25}, "X", CloseFont});
    SpeedButton1.OnClick = bitBtn2Click;
    Label6.Create(
        P, {IdLabel6, {64, 84, 153, 25}, "Utilisateur : ", PromptFont, TAlignment::taRightJustify});
    Edit1.Create(P, {IdEdit1, {216, 80, 185, 28}, InputFont, /*tabOrder*/ 0});
    Label7.Create(
        P,
        {IdLabel7, {64, 116, 153, 25}, "Mot de passe : ", PromptFont, TAlignment::taRightJustify});
    Edit2.Create(P, {IdEdit2, {216, 112, 185, 28}, InputFont, /*tabOrder*/ 1, '*'});
    // In the free band between the password box and the buttons, across
    // both buttons; it lies over nothing but the panel.
    CapsLockNotice.Create(P, {IdCapsLockNotice,
                              {72, 142, 353, 24},
                              "Attention : Verr. Maj est activ\351",
                              NoticeFont,
                              TAlignment::taCenter});
    XiButton1.Create(P, {IdXiButton1, {72, 168, 129, 33}, "VALIDER", csGrass, /*tabOrder*/ 2});
    XiButton1.OnClick = [this](Window& sender) { BitBtn1Click(sender); };
    XiButton3.Create(P, {IdXiButton3, {296, 168, 129, 33}, "ANNULER", csNeoRose, /*tabOrder*/ 3});
    XiButton3.OnClick = bitBtn2Click;
    WatchCapsLock();

    // The installation panel. Its second title is drawn over the first.
    P2.Create(*this, {IdP2, {8, 240, 497, 225}, PeachColor, /*tabOrder*/ 1});
    Image2.Create(P2, {IdImage2, 8, 8, "LOGO"});
    Label4.Create(P2, {IdLabel4,
                       {96, 32, 393, 25},
                       "installation de l'utilitaire de",
                       TitleFont,
                       TAlignment::taCenter});
    Label1.Create(P2, {IdLabel1,
                       {88, 52, 393, 25},
                       "CONNEXION AU SERVEUR BREVALIS",
                       TitleFont,
                       TAlignment::taCenter});
    SpeedButton2.Create(P2, {IdSpeedButton2, {464, 8, 25, 25}, "X", CloseFont});
    SpeedButton2.OnClick = bitBtn2Click;
    CB.Create(P2, {IdCB,
                   {80, 112, 329, 25},
                   "Rediriger le dossier \"Mes Documents\"",
                   InputFont,
                   /*tabOrder*/ 0,
                   /*checked*/ true});
    XiButton2.Create(P2, {IdXiButton2, {64, 168, 129, 33}, "INSTALLER", csGrass, /*tabOrder*/ 1});
    XiButton2.OnClick = [this](Window& sender) { XiButton2Click(sender); };
    XiButton4.Create(P2, {IdXiButton4, {296, 168, 129, 33}, "ANNULER", csNeoRose, /*tabOrder*/ 2});
    XiButton4.OnClick = bitBtn2Click;
}
