// Runs a program in a console window of its own and hands back what the
// window shows, so that a test can read a console the way a person does.
//
//   console_capture.exe CODE_PAGE RESULT_FILE PROGRAM [ARGUMENTS...]
//
// Makes a new console with output code page CODE_PAGE, starts PROGRAM with
// standard output and error on that console and standard input on a pipe
// holding one line feed (for a closing prompt), waits for it, then writes
// every non-blank line of the console's screen buffer, trailing blanks cut,
// to RESULT_FILE in UTF-8, each line ended by a line feed. Exits with
// PROGRAM's exit status, or 100 + a step number when something of its own
// fails.
#include <windows.h>

#include <cstdio>
#include <cwchar>
#include <string>

namespace {

int fail(int step) {
    std::fprintf(stderr, "console_capture: step %d failed, error %lu\n", step, GetLastError());
    return 100 + step;
}

// Quotes one argument the way CommandLineToArgvW reads it back.
std::wstring quoted(const wchar_t *argument) {
    std::wstring result = L"\"";
    std::size_t backslashes = 0;
    for (const wchar_t *at = argument; *at != L'\0'; ++at) {
        if (*at == L'\\') {
            ++backslashes;
            continue;
        }
        if (*at == L'"') {
            result.append(2 * backslashes + 1, L'\\');
        } else {
            result.append(backslashes, L'\\');
        }
        backslashes = 0;
        result += *at;
    }
    result.append(2 * backslashes, L'\\');
    result += L"\"";
    return result;
}

}  // namespace

int wmain(int argc, wchar_t **argv) {
    if (argc < 4) {
        std::fprintf(stderr, "usage: console_capture CODE_PAGE RESULT_FILE PROGRAM [ARGUMENTS...]\n");
        return 2;
    }
    const UINT code_page = static_cast<UINT>(std::wcstoul(argv[1], nullptr, 10));
    // A console of its own: one the program inherits from its starter may be
    // a pipe, a Unix terminal, or shared with others.
    FreeConsole();
    if (!AllocConsole()) {
        return fail(1);
    }
    SECURITY_ATTRIBUTES inheritable = {sizeof inheritable, nullptr, TRUE};
    HANDLE screen = CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                &inheritable, OPEN_EXISTING, 0, nullptr);
    if (screen == INVALID_HANDLE_VALUE) {
        return fail(3);
    }
    if (!SetConsoleOutputCP(code_page) || GetConsoleOutputCP() != code_page) {
        return fail(2);
    }
    HANDLE input_read = nullptr;
    HANDLE input_write = nullptr;
    if (!CreatePipe(&input_read, &input_write, &inheritable, 0) ||
        !SetHandleInformation(input_write, HANDLE_FLAG_INHERIT, 0)) {
        return fail(4);
    }
    DWORD written = 0;
    WriteFile(input_write, "\n", 1, &written, nullptr);
    CloseHandle(input_write);

    std::wstring command_line = quoted(argv[3]);
    for (int i = 4; i < argc; ++i) {
        command_line += L" " + quoted(argv[i]);
    }
    STARTUPINFOW startup = {};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = input_read;
    startup.hStdOutput = screen;
    startup.hStdError = screen;
    PROCESS_INFORMATION process = {};
    if (!CreateProcessW(argv[3], &command_line[0], nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup,
                        &process)) {
        return fail(5);
    }
    WaitForSingleObject(process.hProcess, 60000);
    DWORD status = 0;
    GetExitCodeProcess(process.hProcess, &status);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    CloseHandle(input_read);

    CONSOLE_SCREEN_BUFFER_INFO info;
    if (!GetConsoleScreenBufferInfo(screen, &info)) {
        return fail(6);
    }
    std::string result;
    const SHORT width = info.dwSize.X;
    for (SHORT row = 0; row < info.dwSize.Y; ++row) {
        std::wstring line(static_cast<std::size_t>(width), L' ');
        DWORD read = 0;
        COORD at = {0, row};
        if (!ReadConsoleOutputCharacterW(screen, &line[0], static_cast<DWORD>(width), at, &read)) {
            return fail(7);
        }
        line.resize(read);
        while (!line.empty() && line.back() == L' ') {
            line.pop_back();
        }
        if (line.empty()) {
            continue;
        }
        char utf8[4096];
        const int length = WideCharToMultiByte(CP_UTF8, 0, line.data(), static_cast<int>(line.size()), utf8,
                                               sizeof utf8, nullptr, nullptr);
        result.append(utf8, static_cast<std::size_t>(length));
        result += '\n';
    }
    HANDLE file = CreateFileW(argv[2], GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE ||
        !WriteFile(file, result.data(), static_cast<DWORD>(result.size()), &written, nullptr)) {
        return fail(8);
    }
    CloseHandle(file);
    return static_cast<int>(status);
}
