#pragma once
// Real Windows processes for the Wine-run tests: a program started with a wide command line
// written out in full (as the shell or another program would pass it), its standard output
// collected as bytes, its exit code awaited.

#include <windows.h>

#include <filesystem>
#include <string>

namespace quillmar::testing {

// A program built into the folder of the running test program.
inline std::filesystem::path besideThisProgram(const wchar_t* name) {
    std::wstring path(32768, L'\0');
    const DWORD length =
        ::GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    path.resize(length);
    return std::filesystem::path(path).parent_path() / name;
}

struct ChildRun {
    int exitCode = -1;   // -1: not started or not ended in time
    std::string output;  // the bytes written to standard output
};

// Runs `commandLine` (the program's quoted path first) to its end. Standard output goes to a
// temporary file, read back afterwards; standard input and error go nowhere.
inline ChildRun runChild(std::wstring commandLine, DWORD patienceMs = 60000) {
    ChildRun run;
    SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    wchar_t folder[MAX_PATH + 1] = {};
    wchar_t outputPath[MAX_PATH + 1] = {};
    ::GetTempPathW(MAX_PATH, folder);
    ::GetTempFileNameW(folder, L"qmo", 0, outputPath);
    HANDLE output = ::CreateFileW(outputPath, GENERIC_READ | GENERIC_WRITE,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit, CREATE_ALWAYS,
                                  FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
    HANDLE nul =
        ::CreateFileW(L"NUL", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                      &inherit, OPEN_EXISTING, 0, nullptr);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = startup.hStdError = nul;
    startup.hStdOutput = output;
    PROCESS_INFORMATION process{};
    // Under Wine on a machine busy with builds, starting a program now and then fails once for
    // no reason of the program's own: a few tries before the run counts as not started.
    bool started = false;
    for (int attempt = 0; attempt < 3 && !started; ++attempt) {
        if (attempt > 0) {
            ::Sleep(500);
        }
        started = ::CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, TRUE, 0, nullptr,
                                   nullptr, &startup, &process) != 0;
    }
    if (started) {
        DWORD code = 0;
        if (::WaitForSingleObject(process.hProcess, patienceMs) == WAIT_OBJECT_0 &&
            ::GetExitCodeProcess(process.hProcess, &code)) {
            run.exitCode = static_cast<int>(code);
        } else {
            ::TerminateProcess(process.hProcess, 99);
        }
        ::CloseHandle(process.hThread);
        ::CloseHandle(process.hProcess);
        LARGE_INTEGER size{};
        ::GetFileSizeEx(output, &size);
        run.output.resize(static_cast<std::size_t>(size.QuadPart));
        OVERLAPPED start{};
        DWORD read = 0;
        ::ReadFile(output, run.output.data(), static_cast<DWORD>(run.output.size()), &read, &start);
        run.output.resize(read);
    }
    ::CloseHandle(nul);
    ::CloseHandle(output);
    return run;
}

// `argument` in double quotes, as Windows programs split command lines (no quotes inside).
inline std::wstring quoted(const std::wstring& argument) {
    return L"\"" + argument + L"\"";
}

// UTF-8 of a wide text.
inline std::string utf8(const std::wstring& text) {
    const int length =
        ::WideCharToMultiByte(CP_UTF8, 0, text.c_str(), -1, nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<std::size_t>(length > 0 ? length - 1 : 0), '\0');
    ::WideCharToMultiByte(CP_UTF8, 0, text.c_str(), -1, out.data(), length, nullptr, nullptr);
    return out;
}

}  // namespace quillmar::testing
