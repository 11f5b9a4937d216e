// TForm1, the client's one window: the logon panel P, the installation
// panel P2, and the handlers of the logon, the activation and the restore.
// The client's settings are the module-level state declared in
// ClientState.h.
#pragma once

#include "ui/Controls.h"
#include "ui/XiButton.h"

class TForm1 : public ui::TForm {
  public:
    TForm1();
    ~TForm1() override;

    // Controls, laid out by CreateLayout (Unit1Layout.cpp).
    ui::TLabel Label5;
    ui::TSpeedButton SpeedButton1;
    ui::TLabel Label6;
    ui::TEdit Edit1;
    ui::TEdit Edit2;
    ui::TLabel Label7;
    ui::TXiButton XiButton1;
    ui::TPanel P;
    ui::TImage Image1;
    ui::TXiButton XiButton3;
    ui::TPanel P2;
    ui::TImage Image2;
    ui::TSpeedButton SpeedButton2;
    ui::TLabel Label4;
    ui::TCheckBox CB;
    ui::TXiButton XiButton2;
    ui::TLabel Label1;
    ui::TXiButton XiButton4;
    // On the logon panel, shown only while Caps Lock is on.
    ui::TLabel CapsLockNotice;

    void FormCreate();
    void BitBtn2Click(ui::Window& Sender);
    void go();
    void BitBtn1Click(ui::Window& Sender);
    void FormActivate();
    void FormKeyPress(ui::Window& Sender, char& Key);
    void XiButton2Click(ui::Window& Sender);
    void FormClose(ui::Window& Sender, ui::TCloseAction& Action);

    // The "OFF" launch mode: unregister and restore, then end.
    void Deactivate();

  private:
    void CreateLayout();
    // Keeps CapsLockNotice in step with the Caps Lock key from now on.
    void WatchCapsLock();
};
