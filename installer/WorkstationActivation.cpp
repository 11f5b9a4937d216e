/*
 * Finds the client in the install folder, opens the Run key and writes the value that starts it,
 * in that order. The first step that fails decides the log line and the result 1.
 */
#include "WorkstationActivation.h"

#include "RunRegistration.h"

#include <windows.h>

int ActivateWorkstation(const std::string& installFolder, SetupLog& log) {
    // Plain concatenation, so installFolder must end in a backslash: "C:\Palvex\" gives
    // "C:\Palvex\Palvex.exe".
    const std::string program = installFolder + "Palvex.exe";
    const DWORD attributes = GetFileAttributesA(program.c_str());
    // A registration of a missing program would fail at every logon.
    if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY)) {
        log.Write("Poste non activ\xE9 : " + program + " n'est pas install\xE9");
        return 1;
    }
    UniqueRegKey run;
    LONG status = OpenRunKey(run);
    // status keeps the first failure, so the branch below reports both a key that did not open and
    // a value that was not written.
    if (status == ERROR_SUCCESS) status = WriteRunValue(run.get(), program);
    const std::string value = std::string("HKLM\\") + RunKeyPath + " " + RunValueName;
    if (status != ERROR_SUCCESS) {
        log.Write("Poste non activ\xE9 : " + value +
                  " non \xE9"
                  "crite (" +
                  ErrorText(status) + ")");
        return 1;
    }
    log.Write("Poste activ\xE9 : " + value + " = " + RunValueData(program));
    return 0;
}
