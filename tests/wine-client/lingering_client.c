/* A stand-in for the Windows client, for the installer's wait on the client's process: a window
 * of the class and title the installer looks for, which goes at WM_CLOSE while the process stays
 * LINGER_MS longer, as a client ending its last request would. The last thing it does is write
 * ENDED_FILE, so whoever sees the process ended finds the file there.
 *   lingering-client.exe LINGER_MS ENDED_FILE
 * Cross-compiled with mingw-w64 by tests/wine-client/CMakeLists.txt. */
#include <stdio.h>
#include <stdlib.h>
#include <windows.h>

static LRESULT CALLBACK windowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_CLOSE:
            DestroyWindow(window);
            return 0;
        case WM_DESTROY:
            PostQuitMessage(0);
            return 0;
        default:
            return DefWindowProcW(window, message, wParam, lParam);
    }
}

int main(int argc, char** argv) {
    if (argc != 3) {
        fprintf(stderr, "usage: lingering-client LINGER_MS ENDED_FILE\n");
        return 64;
    }
    const DWORD lingerMs = (DWORD)strtoul(argv[1], NULL, 10);
    WNDCLASSW windowClass = {0};
    windowClass.lpfnWndProc = windowProc;
    windowClass.hInstance = GetModuleHandleW(NULL);
    windowClass.hbrBackground = (HBRUSH)(COLOR_WINDOW + 1);
    /* The class Qt 6.4.2 gives the client's top-level window (installer.nsi's WINDOW_CLASS). */
    windowClass.lpszClassName = L"Qt642QWindowIcon";
    if (!RegisterClassW(&windowClass)) {
        return 1;
    }
    HWND window =
        CreateWindowW(windowClass.lpszClassName, L"Quillmar", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0,
                      0, 410, 380, NULL, NULL, windowClass.hInstance, NULL);
    if (!window) {
        return 1;
    }
    MSG message;
    while (GetMessageW(&message, NULL, 0, 0) > 0) {
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
    Sleep(lingerMs);
    FILE* ended = fopen(argv[2], "w");
    if (!ended) {
        return 1;
    }
    fputs("ended\n", ended);
    fclose(ended);
    return 0;
}
