#!/usr/bin/env python3
"""Checks that 32-bit executables load on Windows XP SP3.

Lists every DLL import of each executable with objdump and fails on a DLL
that is not in the allowed list, on a function that Windows XP SP3 does not
export (the list below names those that the mingw-w64 run time and libstdc++
can pull in), and on a PE header that asks for a newer subsystem or OS.

usage: check_xp_imports.py [--objdump PROGRAM] EXE...
"""
import re
import subprocess
import sys

ALLOWED_DLLS = {
    "kernel32.dll", "user32.dll", "gdi32.dll", "advapi32.dll", "shell32.dll",
    "ole32.dll", "oleaut32.dll", "mpr.dll", "msvcrt.dll", "comctl32.dll",
    "shlwapi.dll", "version.dll", "msimg32.dll",
}

# Functions introduced after Windows XP SP3 that the toolchain may reference.
POST_XP_FUNCTIONS = {
    # kernel32: Vista and later
    "GetTickCount64", "InitializeSRWLock", "AcquireSRWLockExclusive", "AcquireSRWLockShared",
    "ReleaseSRWLockExclusive", "ReleaseSRWLockShared", "TryAcquireSRWLockExclusive",
    "TryAcquireSRWLockShared", "InitializeConditionVariable", "SleepConditionVariableCS",
    "SleepConditionVariableSRW", "WakeConditionVariable", "WakeAllConditionVariable",
    "InitOnceExecuteOnce", "InitOnceBeginInitialize", "InitOnceComplete",
    "InitializeCriticalSectionEx", "FlsAlloc", "FlsFree", "FlsGetValue", "FlsSetValue",
    "GetFileInformationByHandleEx", "SetFileInformationByHandle", "CreateSymbolicLinkA",
    "CreateSymbolicLinkW", "GetFinalPathNameByHandleA", "GetFinalPathNameByHandleW",
    "CompareStringEx", "LCMapStringEx", "GetLocaleInfoEx", "GetUserDefaultLocaleName",
    "LocaleNameToLCID", "LCIDToLocaleName", "CreateEventExA", "CreateEventExW",
    "CreateMutexExA", "CreateMutexExW", "CreateSemaphoreExW", "CreateFile2",
    "GetSystemTimePreciseAsFileTime", "QueryUnbiasedInterruptTime", "GetCurrentProcessorNumber",
    "CancelIoEx", "GetQueuedCompletionStatusEx", "SetThreadStackGuarantee",
    "RaiseFailFastException", "AddDllDirectory", "SetDefaultDllDirectories",
    "GetTimeZoneInformationForYear", "GetDynamicTimeZoneInformation", "GetErrorMode",
    "QueryFullProcessImageNameA", "QueryFullProcessImageNameW", "GetThreadId",
    "GetProcessIdOfThread", "WerRegisterRuntimeExceptionModule", "GetNamedPipeServerProcessId",
    "K32GetModuleInformation", "K32EnumProcessModules", "GetFileSizeEx_Vista",
    "SetThreadDescription", "GetThreadDescription", "GetSystemInfoEx",
    # user32 / shell32 / advapi32: Vista and later
    "SetProcessDPIAware", "IsProcessDPIAware", "GetDpiForWindow", "ChangeWindowMessageFilter",
    "ShutdownBlockReasonCreate", "SHGetKnownFolderPath", "SHCreateItemFromParsingName",
    "RegGetValueA", "RegGetValueW", "RegDeleteTreeA", "RegDeleteTreeW", "RegSetKeyValueA",
    "RegSetKeyValueW", "RegDeleteKeyValueA", "RegDeleteKeyValueW", "RegCopyTreeA",
    "RegDeleteKeyExA", "RegDeleteKeyExW",
    # msvcrt.dll of XP has none of the secure or 64-bit-position functions
    "_fseeki64", "_ftelli64", "_gmtime64_s", "_localtime64_s", "_ctime64_s", "_wfopen_s",
    "fopen_s", "strcpy_s", "strcat_s", "strncpy_s", "sprintf_s", "vsprintf_s", "_vsnprintf_s",
    "memcpy_s", "memmove_s", "qsort_s", "strtok_s", "_itoa_s", "_ultoa_s", "_i64toa_s",
    "wcscpy_s", "wcscat_s", "_wcsdup_s", "mbstowcs_s", "wcstombs_s", "_get_errno",
    "_set_errno", "_get_invalid_parameter_handler", "_set_invalid_parameter_handler",
    "_create_locale", "_free_locale", "___lc_codepage_func", "___mb_cur_max_func",
    "_configthreadlocale", "_lock_file", "_unlock_file", "_aligned_msize", "_recalloc",
    "_get_output_format", "_set_output_format", "__iob_func_vista",
}


def imports_of(objdump, exe):
    text = subprocess.run([objdump, "-p", exe], check=True, capture_output=True,
                          text=True).stdout
    headers = {}
    for key in ("MajorSubsystemVersion", "MinorSubsystemVersion",
                "MajorOSystemVersion", "MinorOSystemVersion", "Magic"):
        m = re.search(r"^%s\s+(\S+)" % key, text, re.M)
        if m:
            headers[key] = m.group(1)
    imports = {}
    dll = None
    for line in text.splitlines():
        m = re.match(r"\s*DLL Name: (\S+)", line)
        if m:
            dll = m.group(1).lower()
            imports.setdefault(dll, [])
            continue
        if dll is None:
            continue
        m = re.match(r"\s+[0-9a-fA-F]+\s+(?:<none>\s+)?([0-9a-fA-F]+)\s+(\S+)\s*$", line)
        if m:
            imports[dll].append(m.group(2))
        elif not line.strip():
            pass
    return headers, imports


def check(objdump, exe):
    problems = []
    headers, imports = imports_of(objdump, exe)
    if headers.get("Magic") != "010b":
        problems.append("not a 32-bit PE image (Magic %s)" % headers.get("Magic"))
    for key in ("MajorSubsystemVersion", "MajorOSystemVersion"):
        if int(headers.get(key, "99"), 16 if headers.get(key, "").startswith("0x") else 10) > 5:
            problems.append("%s is %s, Windows XP needs 5" % (key, headers.get(key)))
    if not imports:
        problems.append("no imports found: objdump output not understood")
    for dll, functions in sorted(imports.items()):
        if dll not in ALLOWED_DLLS:
            problems.append("imports from %s, which is not an allowed DLL" % dll)
        for f in functions:
            if f in POST_XP_FUNCTIONS:
                problems.append("%s!%s does not exist on Windows XP SP3" % (dll, f))
    total = sum(len(f) for f in imports.values())
    print("%s: %d functions from %s" % (exe, total, ", ".join(sorted(imports))))
    for p in problems:
        print("  FAIL: " + p)
    return not problems


def main(argv):
    objdump = "i686-w64-mingw32-objdump"
    args = argv[1:]
    if len(args) >= 2 and args[0] == "--objdump":
        objdump, args = args[1], args[2:]
    if not args:
        print(__doc__)
        return 2
    ok = all([check(objdump, exe) for exe in args])
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main(sys.argv))
