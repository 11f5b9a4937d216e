// The logon client end to end: the window and its panels as the user sees
// them in each launch mode, the logon through the stand-in file server, the
// window-wide keys, the settings files, and the log-off of a second start.
#include "PalvexHarness.h"

namespace e2e {
namespace {

using namespace windriver;

// Expected share names are built from the server name given by the build, except where a test
// writes its own settings files.
const std::string Server = BREVALIS_E2E_SERVER_NAME;

struct Placed {
    int id;
    const char* className;
    RECT rect; // relative to the panel: left, top, right, bottom
    const char* text;
};

// The layout tables give position and size, while a RECT holds edges: At(8, 8, 80, 98) becomes
// (8,8)-(88,106).
RECT At(int x, int y, int width, int height) {
    return {x, y, x + width, y + height};
}

// Changes ASCII letters only; it serves to name the same share in another letter case.
std::string UpperCase(std::string text) {
    for (char& c : text)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return text;
}

// Rectangles are compared as text because RECT has no equality operator, and a failure then prints
// both sets of edges.
std::string Show(const RECT& r) {
    return "(" + std::to_string(r.left) + "," + std::to_string(r.top) + ")-(" +
           std::to_string(r.right) + "," + std::to_string(r.bottom) + ")";
}

// Checks one control against its table row. The control is searched from the form and its parent
// is checked afterwards, so one that sits on the wrong panel is found and reported as misplaced.
// The ASSERT leaves only this function, so the caller's loop still checks the remaining rows.
void ExpectPlaced(HWND panel, HWND form, const Placed& c) {
    SCOPED_TRACE("control " + std::to_string(c.id) + " " + c.className);
    HWND control = ChildById(form, c.id);
    ASSERT_NE(control, nullptr);
    EXPECT_EQ(GetParent(control), panel);
    EXPECT_EQ(ClassName(control), c.className);
    EXPECT_EQ(Show(RectRelativeTo(control, panel)), Show(c.rect));
    EXPECT_EQ(WindowText(control), c.text);
}

// What the system says of a result code, as Palvex's third line shows it.
std::string SystemWording(DWORD code) {
    // Starts empty so that a code without a system message yields an empty string, which
    // RefusalNamesItsCause rejects before using it.
    char text[512] = "";
    FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code, 0,
                   text, sizeof text, nullptr);
    std::string wording = text;
    // System messages end with a line break, which is cut here along with trailing spaces:
    // "Denied.\r\n" becomes "Denied.".
    while (!wording.empty() &&
           (wording.back() == '\n' || wording.back() == '\r' || wording.back() == ' '))
        wording.pop_back();
    return wording;
}

class Logon : public PalvexTest {
  protected:
    // Starts Palvex without argument and waits for its logon panel; `refuse`
    // and `connected` as for the stand-in server.
    void StartAtLogonPanel(const std::string& refuse = "", const std::string& connected = "") {
        // The waits follow the client's own start: window, panel, then focus. The last one matters
        // most, because TypeText and PressKey send keys to whatever has the focus, and keys sent
        // earlier would miss the user name box.
        StartPalvex({}, refuse, "", connected);
        ASSERT_TRUE(WaitForForm());
        ASSERT_TRUE(WaitUntil([&] { return IsShown(Control(IdP)); }));
        ASSERT_TRUE(WaitUntil([&] { return FocusOf(palvex_->id()) == Control(IdEdit1); }))
            << "the focus is not in the user name box but in " << ClassName(FocusOf(palvex_->id()));
    }

    MprCall Connection(const std::string& local, const std::string& remote, const std::string& user,
                       const std::string& password) {
        return {"WNetAddConnection2A", local, remote, user, password, "0", "1", ""};
    }

    // Types the user name and password and clicks "VALIDER".
    void LogOnAs(const std::string& user, const std::string& password) {
        TypeInto(IdEdit1, user);
        TypeInto(IdEdit2, password);
        ClickControl(IdXiButton1);
    }

    // Looks at the first field of each logged call, which is the function's name.
    static bool AnyDisconnection(const std::vector<MprCall>& calls) {
        for (const MprCall& call : calls)
            if (call[0] == "WNetCancelConnection2A") return true;
        return false;
    }
};

TEST_F(Logon, WindowCoversTheScreenAndCentresBothPanels) {
    StartPalvex();
    ASSERT_TRUE(WaitForForm());
    EXPECT_EQ(WindowText(form_), "");
    EXPECT_EQ(Show(ScreenRect(form_)), Show(At(0, 0, ScreenWidth, ScreenHeight)));
    EXPECT_TRUE(GetWindowLongA(form_, GWL_EXSTYLE) & WS_EX_TOPMOST);
    EXPECT_FALSE(GetWindowLongA(form_, GWL_STYLE) & WS_CAPTION);
    // Both panels are measured although only one is shown in this mode; a hidden window keeps its
    // rectangle.
    const RECT panel = At(PanelLeft, PanelTop, PanelWidth, PanelHeight);
    EXPECT_EQ(Show(ScreenRect(Control(IdP))), Show(panel));
    EXPECT_EQ(Show(ScreenRect(Control(IdP2))), Show(panel)) << "P2 must take P's place";
    EXPECT_EQ(ClassName(Control(IdP)), "TPanel");
    EXPECT_EQ(ClassName(Control(IdP2)), "TPanel");
}

TEST_F(Logon, ControlsSitWhereTheLayoutPutsThem) {
    // Rectangles are relative to the panel and texts are compared exactly, so the trailing space
    // of "Utilisateur : " counts.
    const Placed logon[] = {
        {IdImage1, "TImage", At(8, 8, 80, 98), ""},
        {IdLabel5, "TLabel", At(96, 28, 361, 25), "CONNEXION AU SERVEUR BREVALIS"},
        {IdSpeedButton1, "TSpeedButton", At(464, 8, 25, 25), "X"},
        {IdLabel6, "TLabel", At(64, 84, 153, 25), "Utilisateur : "},
        {IdLabel7, "TLabel", At(64, 116, 153, 25), "Mot de passe : "},
        {IdEdit1, "TEdit", At(216, 80, 185, 28), ""},
        {IdEdit2, "TEdit", At(216, 112, 185, 28), ""},
        {IdXiButton1, "TXiButton", At(72, 168, 129, 33), "VALIDER"},
        {IdXiButton3, "TXiButton", At(296, 168, 129, 33), "ANNULER"},
        {IdCapsLockNotice, "TLabel", At(72, 142, 353, 24), text::CapsLockNotice},
    };
    const Placed installation[] = {
        {IdImage2, "TImage", At(8, 8, 80, 98), ""},
        {IdSpeedButton2, "TSpeedButton", At(464, 8, 25, 25), "X"},
        {IdLabel4, "TLabel", At(96, 32, 393, 25), "installation de l'utilitaire de"},
        {IdLabel1, "TLabel", At(88, 52, 393, 25), "CONNEXION AU SERVEUR BREVALIS"},
        {IdCB, "TCheckBox", At(80, 112, 329, 25), "Rediriger le dossier \"Mes Documents\""},
        {IdXiButton2, "TXiButton", At(64, 168, 129, 33), "INSTALLER"},
        {IdXiButton4, "TXiButton", At(296, 168, 129, 33), "ANNULER"},
    };
    // "ON" shows the installation panel, so the logon controls are checked while hidden. One start
    // is enough for both tables.
    StartPalvex({"ON"});
    ASSERT_TRUE(WaitForForm());
    for (const auto& c : logon)
        ExpectPlaced(Control(IdP), form_, c);
    for (const auto& c : installation)
        ExpectPlaced(Control(IdP2), form_, c);
    // The redirection of the documents folder is expected to be ticked from the start.
    EXPECT_TRUE(IsChecked(Control(IdCB)));
    EXPECT_TRUE(GetWindowLongA(Control(IdEdit2), GWL_STYLE) & ES_PASSWORD);
}

TEST_F(Logon, LaunchArgumentChoosesThePanel) {
    // The rows show that letter case does not matter, that the second argument does not override
    // the first, and that an unknown word opens the window with neither panel.
    struct Case {
        std::vector<std::string> args;
        bool logonShown, installationShown;
    } cases[] = {
        {{}, true, false},       {{"ON"}, false, true},
        {{"on"}, false, true},   {{"oN", "OFF"}, false, true},
        {{"XYZ"}, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args.empty() ? "(none)" : c.args[0]);
        StartPalvex(c.args);
        ASSERT_TRUE(WaitForForm());
        // The panel of the mode is shown by the activation step, just after the window.
        WaitUntil([&] { return IsShown(Control(IdP)) || IsShown(Control(IdP2)); },
                  c.logonShown || c.installationShown ? windriver::kDefaultTimeoutMs : 1000);
        // The wait's own result is not used; these two checks decide. For "XYZ" the wait is meant
        // to run out, giving a wrongly shown panel one second to appear.
        EXPECT_EQ(IsShown(Control(IdP)), c.logonShown);
        EXPECT_EQ(IsShown(Control(IdP2)), c.installationShown);
        EXPECT_TRUE(palvex_->running());
        PressKey(VK_ESCAPE);
        // Each row must also end its client before the next row starts another.
        EXPECT_TRUE(Ends()) << "Esc must end the client in every mode";
    }
    // The log gathers the calls of all the starts above, so this covers every mode at once.
    EXPECT_TRUE(MprCalls().empty());
}

TEST_F(Logon, TabWalksTheLogonPanelInOrder) {
    StartAtLogonPanel();
    // The focus starts in the user name box, so the first Tab reaches the password box and the
    // fourth comes back round to the start.
    const int order[] = {IdEdit2, IdXiButton1, IdXiButton3, IdEdit1};
    for (int id : order) {
        SCOPED_TRACE(id);
        PressKey(VK_TAB);
        EXPECT_TRUE(WaitUntil([&] { return FocusOf(palvex_->id()) == Control(id); }, 2000));
    }
}

TEST_F(Logon, ValiderAsksForWhatIsMissing) {
    StartAtLogonPanel();
    // With both boxes empty only the user name is asked for; the password is asked for once the
    // name is there.
    ClickControl(IdXiButton1);
    EXPECT_EQ(NextMessage(), text::EnterUserName);
    CloseMessage();

    TypeInto(IdEdit1, "anna");
    ClickControl(IdXiButton1);
    EXPECT_EQ(NextMessage(), text::EnterPassword);
    CloseMessage();

    EXPECT_TRUE(palvex_->running());
    // The message must not cost the user what was already typed.
    EXPECT_EQ(WindowText(Control(IdEdit1)), "anna");
    EXPECT_TRUE(MprCalls().empty()) << "nothing may be tried without both fields";
}

TEST_F(Logon, ValiderMapsBothSharesAndEnds) {
    StartAtLogonPanel();
    // The spaces in name and password must reach the server unchanged; the name is also used as
    // the share's name.
    TypeInto(IdEdit1, "Anna Ma");
    TypeInto(IdEdit2, "s3cret pw");
    // Confirms that the password box holds the whole text before the click, so a wrong password in
    // the log cannot come from lost keys.
    EXPECT_EQ(WindowText(Control(IdEdit2)), "s3cret pw");
    ClickControl(IdXiButton1);
    EXPECT_TRUE(Ends());
    // The comparison includes the order: the personal share on p: comes first, then the common
    // share on q:, both with the same credentials.
    const std::vector<MprCall> expected = {
        Connection("p:", "\\\\" + Server + "\\Anna Ma", "Anna Ma", "s3cret pw"),
        Connection("q:", "\\\\" + Server + "\\mes_partages", "Anna Ma", "s3cret pw"),
    };
    EXPECT_EQ(MprCalls(), expected);
}

TEST_F(Logon, RefusedConnectionIsReportedAndTheWindowStays) {
    StartAtLogonPanel("all");
    TypeInto(IdEdit1, "anna");
    TypeInto(IdEdit2, "wrong");
    ClickControl(IdXiButton1);
    EXPECT_EQ(NextMessage(), text::ConnectionFailedBecause(text::WrongCredentials));
    CloseMessage();
    EXPECT_TRUE(palvex_->running());
    EXPECT_EQ(WindowText(Control(IdEdit1)), "anna");
    EXPECT_EQ(WindowText(Control(IdEdit2)), "wrong");
    // The first refusal stops the logon: the common share is not tried.
    const std::vector<MprCall> expected = {
        Connection("p:", "\\\\" + Server + "\\anna", "anna", "wrong")};
    EXPECT_EQ(MprCalls(), expected);
}

TEST_F(Logon, RefusalNamesItsCause) {
    // Several codes share one wording of the client. The last two have none of their own and must
    // show the system's text for the code.
    struct Case {
        DWORD code;
        std::string cause;
    } cases[] = {
        {ERROR_LOGON_FAILURE, text::WrongCredentials},
        {ERROR_INVALID_PASSWORD, text::WrongCredentials},
        {ERROR_ACCOUNT_LOCKED_OUT, text::AccountLocked},
        {ERROR_ACCOUNT_DISABLED, text::AccountLocked},
        {ERROR_BAD_NETPATH, text::ServerOutOfReach},
        {ERROR_BAD_NET_NAME, text::ServerOutOfReach},
        {ERROR_ALREADY_ASSIGNED, text::DriveLetterInUse},
        {ERROR_ACCESS_DENIED, SystemWording(ERROR_ACCESS_DENIED)},
        {ERROR_SESSION_CREDENTIAL_CONFLICT, SystemWording(ERROR_SESSION_CREDENTIAL_CONFLICT)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        // An empty cause would mean that the system has no text for the code, and the comparison
        // below would then show nothing useful.
        ASSERT_FALSE(c.cause.empty());
        StartAtLogonPanel("all=" + std::to_string(c.code));
        LogOnAs("anna", "pw");
        EXPECT_EQ(NextMessage(), text::ConnectionFailedBecause(c.cause));
        CloseMessage();
        EXPECT_TRUE(palvex_->running());
        PressKey(VK_ESCAPE);
        EXPECT_TRUE(Ends());
    }
}

TEST_F(Logon, RefusedSecondShareIsTriedAgainKeepingTheFirstDrive) {
    // The common share is missing for a moment, as while the server restarts.
    StartAtLogonPanel("\\\\" + Server + "\\mes_partages=67#1");
    // The rule refuses the first attempt on the common share with 67 and lets the second through.
    // The count lives in the client's process, so both attempts must be made in the same run.
    LogOnAs("anna", "pw");
    EXPECT_EQ(NextMessage(), text::ConnectionFailedBecause(text::ServerOutOfReach));
    CloseMessage();
    EXPECT_TRUE(palvex_->running());
    // p: is up from the first attempt: it counts as connected and stays.
    ClickControl(IdXiButton1);
    EXPECT_TRUE(Ends());
    EXPECT_FALSE(HasMessageBox());
    // On the second attempt p: is answered with ERROR_ALREADY_ASSIGNED; the client then asks what
    // p: is connected to, finds its own share and goes on to q:. The absence of a
    // WNetCancelConnection2A line shows that p: was never dropped.
    const std::vector<MprCall> expected = {
        Connection("p:", "\\\\" + Server + "\\anna", "anna", "pw"),
        Connection("q:", "\\\\" + Server + "\\mes_partages", "anna", "pw"),
        Connection("p:", "\\\\" + Server + "\\anna", "anna", "pw"),
        {"WNetGetConnectionA", "p:"},
        Connection("q:", "\\\\" + Server + "\\mes_partages", "anna", "pw"),
    };
    EXPECT_EQ(MprCalls(), expected);
}

// Only a drive that this run of the client connected counts as connected
// again: one that was up before the start, even on the very share, was never
// given the typed password.
TEST_F(Logon, DriveLetterTakenBeforeTheStartIsReportedAndLeftAlone) {
    // A refusal on p: stops before q: is tried, and one on q: comes after p: was connected. No row
    // expects WNetGetConnectionA: the client does not ask about a drive that it did not connect in
    // this run. The last two rows differ only in the letter case of the remote name and must end
    // alike.
    struct Case {
        const char* what;
        std::string connected;
        std::vector<MprCall> calls;
    } cases[] = {
        {"p: taken",
         "p:=\\\\usb\\stick",
         {Connection("p:", "\\\\" + Server + "\\anna", "anna", "pw")}},
        {"p: on another pupil's share",
         "p:=\\\\" + Server + "\\bob",
         {Connection("p:", "\\\\" + Server + "\\anna", "anna", "pw")}},
        {"q: taken",
         "q:=\\\\" + Server + "\\mes_partages_2",
         {Connection("p:", "\\\\" + Server + "\\anna", "anna", "pw"),
          Connection("q:", "\\\\" + Server + "\\mes_partages", "anna", "pw")}},
        {"q: on mes_partages, mapped before the start",
         "q:=\\\\" + UpperCase(Server) + "\\MES_PARTAGES",
         {Connection("p:", "\\\\" + Server + "\\anna", "anna", "pw"),
          Connection("q:", "\\\\" + Server + "\\mes_partages", "anna", "pw")}},
        {"q: on mes_partages, exactly as the client names it",
         "q:=\\\\" + Server + "\\mes_partages",
         {Connection("p:", "\\\\" + Server + "\\anna", "anna", "pw"),
          Connection("q:", "\\\\" + Server + "\\mes_partages", "anna", "pw")}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each start appends to the same log, so without this the second row would also see the
        // calls of the first.
        DeleteFileA(MprLogPath().c_str());
        StartAtLogonPanel("", c.connected);
        LogOnAs("anna", "pw");
        EXPECT_EQ(NextMessage(), text::ConnectionFailedBecause(text::DriveLetterInUse));
        CloseMessage();
        EXPECT_TRUE(palvex_->running());
        EXPECT_EQ(MprCalls(), c.calls);
        // The comparison above already excludes disconnections; this one names the damage in the
        // failure message. It also covers p:, which stays connected when q: is refused.
        EXPECT_FALSE(AnyDisconnection(MprCalls())) << "a drive the pupil did not ask for went";
        PressKey(VK_ESCAPE);
        EXPECT_TRUE(Ends());
    }
}

// The events on which the stand-in server holds a connection call until the
// test releases it.
class HeldServer {
  public:
    // The process id keeps test programs that run side by side from sharing events. The "held"
    // event resets itself after one successful wait, while "release" stays set once signalled, so
    // connection calls made after the release pass straight through.
    HeldServer()
        : name_("BrevalisMprHold" + std::to_string(GetCurrentProcessId())),
          held_(CreateEventA(nullptr, FALSE, FALSE, (name_ + ".held").c_str())),
          release_(CreateEventA(nullptr, TRUE, FALSE, (name_ + ".release").c_str())) {}
    ~HeldServer() {
        Release();
        CloseHandle(held_);
        CloseHandle(release_);
    }
    HeldServer(const HeldServer&) = delete;
    HeldServer& operator=(const HeldServer&) = delete;

    const std::string& name() const { return name_; }
    bool WaitUntilHeld() const { return WaitForSingleObject(held_, 30000) == WAIT_OBJECT_0; }
    void Release() const { SetEvent(release_); }

  private:
    std::string name_;
    HANDLE held_, release_;
};

// Reads the pointer shown on the screen, whichever process set it, and gives null when it cannot
// be read.
HCURSOR ShownPointer() {
    CURSORINFO info{};
    info.cbSize = sizeof info;
    return GetCursorInfo(&info) ? info.hCursor : nullptr;
}

TEST_F(Logon, TheWaitShowsTheHourglassAndDropsWhatIsPressedMeanwhile) {
    const HeldServer server;
    // Must be set before the start, since the client receives the name through its environment.
    mprHold_ = server.name();
    StartAtLogonPanel("all");
    TypeInto(IdEdit1, "anna");
    TypeInto(IdEdit2, "pw");
    ClickControl(IdXiButton1);
    ASSERT_TRUE(server.WaitUntilHeld()) << "no connection was tried";

    // Palvex's own hourglass, as the stand-in in its process loaded it.
    std::string hourglass;
    for (const MprCall& call : MprCalls())
        if (call[0] == "Cursors" && call.size() == 3) hourglass = call[1];
    ASSERT_FALSE(hourglass.empty()) << "the stand-in named no pointer";
    auto shown = [] {
        char text[32];
        wsprintfA(text, "%p", static_cast<void*>(ShownPointer()));
        return std::string(text);
    };
    EXPECT_EQ(shown(), hourglass) << "the pointer does not show the wait";
    // Over another part of the window, too.
    MoveMouseTo({10, 10});
    EXPECT_EQ(shown(), hourglass);

    // The impatient pupil presses again, by click and by key.
    ClickControl(IdXiButton1);
    PressKey(VK_RETURN);
    // Released only after both presses, so that they are made while the client is still waiting
    // for the server.
    server.Release();

    EXPECT_EQ(NextMessage(), text::ConnectionFailedBecause(text::WrongCredentials));
    // Checked while the message is open: the normal pointer must be back as soon as the answer is
    // there, not only once the message is closed.
    EXPECT_NE(shown(), hourglass) << "the hourglass stayed after the wait";
    CloseMessage();
    // A marker typed after the presses: once it is in the box, any press that
    // was kept would have been handled.
    TypeInto(IdEdit1, "z");
    // The new letter is added to the text already there, so "annaz" shows both that the marker
    // arrived and that the name survived.
    EXPECT_TRUE(WaitUntil([&] { return WindowText(Control(IdEdit1)) == "annaz"; }, 5000))
        << WindowText(Control(IdEdit1));
    EXPECT_TRUE(palvex_->running());
    EXPECT_FALSE(HasMessageBox());
    // The refusal on p: ends an attempt before q: is tried, so one attempt is exactly one
    // connection call. A kept press would add another.
    int attempts = 0;
    for (const MprCall& call : MprCalls())
        if (call[0] == "WNetAddConnection2A") ++attempts;
    EXPECT_EQ(attempts, 1) << "a press made during the wait started another attempt";
    PressKey(VK_ESCAPE);
    EXPECT_TRUE(Ends());
}

TEST_F(Logon, CapsLockNoticeFollowsTheKeyAndTakesNoFocus) {
    StartAtLogonPanel();
    const HWND notice = Control(IdCapsLockNotice);
    EXPECT_FALSE(IsShown(notice)) << "Caps Lock is off at start";
    // Caps Lock is a toggle shared by the desktop, so the second press further down also restores
    // the state the test began with.
    PressKey(VK_CAPITAL);
    EXPECT_TRUE(WaitUntil([&] { return IsShown(notice); }, 3000));
    // The notice is no stop on the way round the panel.
    const int order[] = {IdEdit2, IdXiButton1, IdXiButton3, IdEdit1};
    for (int id : order) {
        SCOPED_TRACE(id);
        PressKey(VK_TAB);
        EXPECT_TRUE(WaitUntil([&] { return FocusOf(palvex_->id()) == Control(id); }, 2000));
    }
    PressKey(VK_CAPITAL);
    EXPECT_TRUE(WaitUntil([&] { return !IsShown(notice); }, 3000));
    // The four Tabs ended in the user name box; hiding the notice must leave the focus there.
    EXPECT_EQ(FocusOf(palvex_->id()), Control(IdEdit1));
}

TEST_F(Logon, EnterWithEmptyBoxesTriesOnceAndEnds) {
    StartAtLogonPanel();
    // Unlike VALIDER, Enter does not ask for missing fields: it tries the logon with what the
    // boxes hold and then ends the client. With no user name the first share name stops after the
    // server's backslash.
    PressKey(VK_RETURN);
    EXPECT_TRUE(Ends());
    const std::vector<MprCall> expected = {
        Connection("p:", "\\\\" + Server + "\\", "", ""),
        Connection("q:", "\\\\" + Server + "\\mes_partages", "", ""),
    };
    EXPECT_EQ(MprCalls(), expected);
}

TEST_F(Logon, EnterAfterARefusalShowsTheErrorThenEnds) {
    StartAtLogonPanel("all");
    // TypeText does not click a box first; it relies on the focus that StartAtLogonPanel waited
    // for.
    TypeText("anna");
    PressKey(VK_RETURN);
    EXPECT_EQ(NextMessage(), text::ConnectionFailedBecause(text::WrongCredentials));
    CloseMessage();
    // After VALIDER a refusal leaves the window open, but after Enter the client ends once the
    // message is closed.
    EXPECT_TRUE(Ends());
    // The single call is the one for p:; the common share is not tried after the refusal.
    EXPECT_EQ(MprCalls().size(), 1u);
}

TEST_F(Logon, EscEndsWithoutTryingAnything) {
    StartAtLogonPanel();
    TypeText("anna");
    // Waiting for the text proves that the keyboard reaches the client, so the empty log below is
    // due to Esc and not to lost keys.
    EXPECT_TRUE(WaitUntil([&] { return WindowText(Control(IdEdit1)) == "anna"; }, 3000))
        << "typed keys did not reach the user name box";
    PressKey(VK_ESCAPE);
    EXPECT_TRUE(Ends());
    EXPECT_TRUE(MprCalls().empty());
}

TEST_F(Logon, OffShowsNoPanelAndEnds) {
    // No wait for the window here, since in this mode the client may be gone before one could be
    // seen.
    StartPalvex({"OFF"});
    EXPECT_TRUE(Ends());
    EXPECT_FALSE(HasMessageBox());
    EXPECT_TRUE(MprCalls().empty());
}

TEST_F(Logon, SettingsFilesOfTheWorkingFolderAreUsedAsWritten) {
    // The folder of the executable holds decoys; the working folder wins.
    WriteFileBytes(JoinPath(folder_, "adresse_serveur.txt"), "decoy\r\n");
    WriteFileBytes(JoinPath(folder_, "disques.txt"), "m:\r\nn:\r\n");
    const std::string work = JoinPath(folder_, "work");
    MakeFolders(work);
    WriteFileBytes(JoinPath(work, "adresse_serveur.txt"), " srv two \r\nignored\r\n");
    // The two lines end differently, one with a bare line feed and one with a carriage return too.
    // Both endings must be removed, but the space after "y:" stays.
    WriteFileBytes(JoinPath(work, "disques.txt"), "x:\ny: \r\n");
    StartPalvex({}, "", work);
    ASSERT_TRUE(WaitForForm());
    ASSERT_TRUE(WaitUntil([&] { return IsShown(Control(IdP)); }));
    TypeInto(IdEdit1, "anna");
    TypeInto(IdEdit2, "pw");
    ClickControl(IdXiButton1);
    EXPECT_TRUE(Ends());
    const std::vector<MprCall> expected = {
        Connection("x:", "\\\\ srv two \\anna", "anna", "pw"),
        Connection("y: ", "\\\\ srv two \\mes_partages", "anna", "pw"),
    };
    EXPECT_EQ(MprCalls(), expected);
}

TEST_F(Logon, SecondStartWithDrivePresentDisconnectsAndLogsOff) {
    // The drive must be there before the client starts, since its presence is what turns this
    // start into a log-off. The sentinel must be running by then as well, or the end of the
    // session would pass unrecorded.
    MakeDriveP();
    StartSentinel();
    StartPalvex();
    EXPECT_TRUE(WaitForLogoff()) << ::testing::PrintToString(SentinelLines());
    EXPECT_TRUE(Ends());
    const std::vector<MprCall> expected = {
        {"WNetCancelConnection2A", "p:", "0", "1"},
        {"WNetCancelConnection2A", "q:", "0", "1"},
    };
    EXPECT_EQ(MprCalls(), expected);
}

} // namespace
} // namespace e2e
