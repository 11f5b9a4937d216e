// TForm1's handlers: the creation step (screen, panels, settings files),
// the activation step (already-logged-on test, launch mode, desktop lock),
// the logon, the activation of the workstation and the restore of the
// documents folder.
//
// Messages are Windows-1252 bytes, written as octal escapes.
#include "Unit1.h"

#include <windows.h>

#include <string>
#include <vector>

#include "ClientError.h"
#include "ClientState.h"
#include "ConnectionFailure.h"
#include "DocumentsFolder.h"
#include "Drives.h"
#include "SettingsFile.h"
#include "SettingsLines.h"
#include "dWinUnit.h"
#include "ui/Application.h"

using namespace ui;

namespace {

const char* const EnterUserName = "Entrez votre identifiant !!";
const char* const EnterPassword = "Entrez votre mot de passe !!";
const char* const InstallationDone =
    "Installation termin\351e\nLa session va \352tre red\351marr\351e.";
const char* const DeactivationDone = "D\351sactivation termin\351e.";
const char* const Disconnected = "Vous n'\350tes plus connect\351(e) au serveur.\n"
                                 "Relancez le programme pour une nouvelle connexion.";

// The lock mask of every launch mode: Alt+Tab, the Windows keys and the
// application key blocked; taskbar and task manager left alone.
constexpr std::uint8_t ActivationLockMask = 28;

std::string CurrentFolder() {
    std::string folder(MAX_PATH, '\0');
    DWORD length = GetCurrentDirectoryA(static_cast<DWORD>(folder.size()), &folder[0]);
    if (length >= folder.size()) {
        folder.assign(length, '\0');
        length = GetCurrentDirectoryA(static_cast<DWORD>(folder.size()), &folder[0]);
    }
    folder.resize(length < folder.size() ? length : 0);
    return folder;
}

std::string UpperCaseAscii(std::string text) {
    for (char& c : text)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return text;
}

// The connection calls hold the thread for as long as the server takes to
// answer, many seconds when it is slow or away. Meanwhile the pointer shows
// the wait over the whole window (nothing repaints it: no message is handled
// until the calls return), and what was clicked or typed during the wait is
// dropped at its end: a second press made because the window looked dead must
// not start a second attempt, nor close the message that reports the first.
class ConnectionWait {
  public:
    ConnectionWait() { SetCursor(LoadCursorA(nullptr, IDC_WAIT)); }
    ~ConnectionWait() {
        MSG dropped;
        while (PeekMessageA(&dropped, nullptr, WM_KEYFIRST, WM_KEYLAST, PM_REMOVE)) {
        }
        while (PeekMessageA(&dropped, nullptr, WM_MOUSEFIRST, WM_MOUSELAST, PM_REMOVE)) {
        }
        SetCursor(LoadCursorA(nullptr, IDC_ARROW));
    }
    ConnectionWait(const ConnectionWait&) = delete;
    ConnectionWait& operator=(const ConnectionWait&) = delete;
};

// How often the Caps Lock notice looks at the key: before the pupil has
// typed the second letter.
constexpr UINT CapsLockPollMs = 200;

// Shows the notice while the thread's keyboard state has Caps Lock toggled
// on. The key is looked at on a timer rather than on its own key messages:
// those go to whatever has the focus (an edit box, a button, a message box),
// and the state the thread sees is the same whichever it was. A screen
// reader is told when the notice appears, as it is of a system alert: it
// reads the focused box, not a label that comes up beside it.
void CALLBACK FollowCapsLock(HWND notice, UINT, UINT_PTR, DWORD) {
    const bool on = (GetKeyState(VK_CAPITAL) & 1) != 0;
    const bool shown = (GetWindowLongPtrA(notice, GWL_STYLE) & WS_VISIBLE) != 0;
    if (on == shown) return;
    ShowWindow(notice, on ? SW_SHOWNA : SW_HIDE);
    if (on) NotifyWinEvent(EVENT_SYSTEM_ALERT, notice, OBJID_CLIENT, CHILDID_SELF);
}

// The password is not left lying about in freed memory: the copy a handler
// takes is wiped when the handler leaves it, by whatever way it leaves,
// exceptions included. The edit box keeps its own text.
class WipedOnExit {
  public:
    explicit WipedOnExit(std::string& secret) : secret_(secret) {}
    ~WipedOnExit() {
        if (!secret_.empty()) SecureZeroMemory(&secret_[0], secret_.size());
        secret_.clear();
    }
    WipedOnExit(const WipedOnExit&) = delete;
    WipedOnExit& operator=(const WipedOnExit&) = delete;

  private:
    std::string& secret_;
};

} // namespace

TForm1::TForm1() {
    CreateLayout();
    DoCreate();
}

TForm1::~TForm1() {
    // Every child window goes while the objects that handle it still live.
    DestroyHandle();
}

void TForm1::WatchCapsLock() {
    HWND notice = CapsLockNotice.Handle();
    if (!notice) return;
    FollowCapsLock(notice, 0, 0, 0);
    // The timer belongs to the notice's window and goes with it.
    SetTimer(notice, 1, CapsLockPollMs, FollowCapsLock);
}

void TForm1::FormCreate() {
    SetBounds(0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN));
    P.SetBounds((Width() - P.Width()) / 2, (Height() - P.Height()) / 2, P.Width(), P.Height());
    P2.SetBounds(P.Left(), P.Top(), P2.Width(), P2.Height());

    WorkDir = CurrentFolder();
    if (WorkDir.empty() || WorkDir.back() != '\\') WorkDir += '\\';

    // Started by the Run value at logon, the client is in a folder of
    // Windows' choosing: a file missing there is looked for beside it.
    std::vector<std::string> lines;
    if (ReadClientFile("adresse_serveur.txt", lines))
        ServerName = SettingsLine(lines, 0);
    else
        ServerName = DefaultServerName;

    lines.clear();
    if (ReadClientFile("disques.txt", lines)) {
        UserDrive = SettingsLine(lines, 0);
        SharesDrive = SettingsLine(lines, 1);
    } else {
        UserDrive = DefaultUserDrive;
        SharesDrive = DefaultSharesDrive;
    }
}

void TForm1::FormActivate() {
    // Without a personal drive name there is no drive to test: the user is
    // taken as not logged on.
    if (!UserDrive.empty() && DriveExists(UserDrive[0])) {
        DisconnectDrive(UserDrive);
        DisconnectDrive(SharesDrive);
        LogOffSession();
        Application.Terminate();
    }

    std::string argument = UpperCaseAscii(Application.FirstArgument());
    if (argument.empty()) {
        P.Show();
        Edit1.SetFocus();
    } else if (argument == "ON") {
        P2.Show();
        P.Hide();
    } else if (argument == "OFF") {
        P2.Hide();
        P.Hide();
    }

    LockDesktop(ActivationLockMask);

    if (argument == "OFF") Deactivate();
}

void TForm1::go() {
    LogonResult = 0;
    std::string userName = Edit1.Text();
    // A drive that an earlier attempt of this logon mapped is kept, so that a
    // share refused for a moment can be tried again; nothing is disconnected.
    // The password's copy is gone before any message is shown.
    {
        std::string password = Edit2.Text();
        const WipedOnExit wipe(password);
        const ConnectionWait wait;
        const std::string userShare = "\\\\" + ServerName + "\\" + userName;
        LogonResult = ConnectDriveOrKeep(UserDrive, userShare, userName, password);
        if (LogonResult == 0) {
            NoteOwnConnection(UserDrive, userShare, userName);
            const std::string commonShare = "\\\\" + ServerName + "\\mes_partages";
            LogonResult = ConnectDriveOrKeep(SharesDrive, commonShare, userName, password);
            if (LogonResult == 0) NoteOwnConnection(SharesDrive, commonShare, userName);
        }
    }
    if (LogonResult != 0)
        Application.ShowMessage(ConnectionFailedMessage(LogonResult, SystemMessageText));
}

void TForm1::BitBtn1Click(Window&) {
    if (Edit1.Text().empty()) {
        Application.ShowMessage(EnterUserName);
        return;
    }
    if (GetWindowTextLengthA(Edit2.Handle()) == 0) {
        Application.ShowMessage(EnterPassword);
        return;
    }
    go();
    if (LogonResult == 0) Application.Terminate();
}

void TForm1::FormKeyPress(Window&, char& Key) {
    if (Key == 27) {
        Key = '\0';
        Application.Terminate();
    } else if (Key == 13) {
        Key = '\0';
        go();
        Application.Terminate();
    }
}

void TForm1::XiButton2Click(Window&) {
    RegisterRunValue();
    if (CB.Checked()) RedirectDocumentsFolder();
    Application.ShowMessage(InstallationDone);
    LogOffSession();
    Application.Terminate();
}

void TForm1::BitBtn2Click(Window&) {
    RestoreDocumentsFolder();
    Application.ShowMessage(Disconnected);
    Application.Terminate();
}

void TForm1::Deactivate() {
    RemoveRunValue();
    if (RestoreDocumentsFolder()) Application.ShowMessage(DeactivationDone);
    Application.Terminate();
}

void TForm1::FormClose(Window&, TCloseAction&) {
    LockDesktop(0);
}
