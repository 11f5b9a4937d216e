// Control identifiers of the logon window, in the members' declaration order.
// Each control is a child window with this identifier (GetDlgCtrlID), its
// framework class name as window class and its caption as window text, so
// that tools can find it.
#pragma once

enum ControlId : int {
    IdLabel5 = 101,
    IdSpeedButton1,
    IdLabel6,
    IdEdit1,
    IdEdit2,
    IdLabel7,
    IdXiButton1,
    IdP,
    IdImage1,
    IdXiButton3,
    IdP2,
    IdImage2,
    IdSpeedButton2,
    IdLabel4,
    IdCB,
    IdXiButton2,
    IdLabel1,
    IdXiButton4,
    IdCapsLockNotice,
};
