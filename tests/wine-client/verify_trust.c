// verify-trust.exe FILE: asks Windows whether FILE's Authenticode signature holds, the question
// Explorer and SmartScreen ask (WinVerifyTrust with the generic verify action, no user interface),
// and prints the answer as 0xXXXXXXXX on standard output: 0 when it holds, else the HRESULT.
// Revocation is not checked: the tests' throw-away certificates name no revocation list. The exit
// status is 0 whenever the question was asked, so that the answer is read from the output (Wine
// hands only the low byte of an exit status to Linux).
// The trust headers need windows.h first.
// clang-format off
#include <windows.h>
#include <softpub.h>
#include <wintrust.h>
// clang-format on

#include <stdio.h>

int wmain(int argc, wchar_t** argv) {
    if (argc != 2) {
        fputs("usage: verify-trust.exe FILE\n", stderr);
        return 2;
    }
    WINTRUST_FILE_INFO file = {0};
    file.cbStruct = sizeof file;
    file.pcwszFilePath = argv[1];
    WINTRUST_DATA data = {0};
    data.cbStruct = sizeof data;
    data.dwUIChoice = WTD_UI_NONE;
    data.fdwRevocationChecks = WTD_REVOKE_NONE;
    data.dwUnionChoice = WTD_CHOICE_FILE;
    data.pFile = &file;
    data.dwStateAction = WTD_STATEACTION_VERIFY;
    GUID action = WINTRUST_ACTION_GENERIC_VERIFY_V2;
    const LONG result = WinVerifyTrust((HWND)INVALID_HANDLE_VALUE, &action, &data);
    // The state the verification kept is released in a second call.
    data.dwStateAction = WTD_STATEACTION_CLOSE;
    WinVerifyTrust((HWND)INVALID_HANDLE_VALUE, &action, &data);
    printf("0x%08lx\n", (unsigned long)result);
    return 0;
}
