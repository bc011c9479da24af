// On Windows the file is chosen in the standard open-file dialog, asked to
// open in the folder of the executable, so that a file lying beside wav16.exe
// is one click (or its bare name) away. Windows honours that the first time;
// later, given the same folder again, it opens the one the user last picked a
// file from. Everything here speaks to Windows in UTF-16
// and hands UTF-8 back, so that any name the dialog can show can be chosen.
//
// The dialog's DLL (comdlg32) and the many it pulls in are loaded here, when
// a dialog is about to open, and only from the system folder: the executable
// imports nothing but KERNEL32 and msvcrt, and a run given file names never
// loads them at all. Loaded at start, comdlg32 would bring DLLs that are not
// among the system's known ones (shlwapi, shcore...), which Windows looks for
// in the executable's folder first: a file of that name lying beside the exe
// (in Downloads, say) would run inside it.
#include "file_choice.h"

#include <windows.h>
#include <commdlg.h>

#include <cstring>

#include "../common/path_buffer.h"
#include "../common/utf16_win32.h"
#include "../console/console_text.h"
#include "directory_part.h"
#include "input_name.h"
#include "open_request_win32.h"

namespace {

// ファイルを開く
const wchar_t DIALOG_TITLE[] = L"\u30d5\u30a1\u30a4\u30eb\u3092\u958b\u304f";

// Pairs of description and pattern, each NUL-terminated, and one more NUL to
// end the list (the literal's own terminator). The first description reads
// "WAVファイル(*.wav)".
const wchar_t DIALOG_FILTERS[] =
    L"WAV\u30d5\u30a1\u30a4\u30eb(*.wav)\0*.wav\0"
    L"All files(*.*)\0*.*\0";

const wchar_t DEFAULT_EXTENSION[] = L"wav";

using open_file_name_function = BOOL(WINAPI *)(OPENFILENAMEW *);
using extended_error_function = DWORD(WINAPI *)();

// Looks up the dialog's two functions in comdlg32.dll, loaded from the
// system folder only, whatever the process's search order (the DLLs it loads
// in turn are looked for there too). Once loaded it stays loaded; a later
// dialog's load only finds it again. Returns 0 when the DLL or a function is
// missing: the dialog then cannot be shown.
int load_dialog_functions(open_file_name_function *get_open_file_name, extended_error_function *extended_error) {
    HMODULE module = LoadLibraryExW(L"comdlg32.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
    if (module == nullptr) {
        return 0;
    }
    // GetProcAddress hands back a function of no particular type; it goes on
    // through void (*)(), the one function pointer type that converts to any
    // other without a warning.
    using any_function = void (*)();
    *get_open_file_name = reinterpret_cast<open_file_name_function>(
        reinterpret_cast<any_function>(GetProcAddress(module, "GetOpenFileNameW")));
    *extended_error = reinterpret_cast<extended_error_function>(
        reinterpret_cast<any_function>(GetProcAddress(module, "CommDlgExtendedError")));
    return *get_open_file_name != nullptr && *extended_error != nullptr ? 1 : 0;
}

}  // namespace

void fill_open_request(OPENFILENAMEW *request, wchar_t *name_buffer, const wchar_t *folder) {
    std::memset(request, 0, sizeof *request);
    // The size of the record as this program was built: 152 bytes in a 64-bit
    // program, whose pointers are 8 bytes wide. The 88 bytes of the 32-bit
    // record would make a 64-bit call fail without showing anything.
    request->lStructSize = sizeof(OPENFILENAMEW);
    request->hwndOwner = nullptr;
    request->lpstrFilter = DIALOG_FILTERS;
    request->nFilterIndex = 0;
    request->lpstrFile = name_buffer;
    request->nMaxFile = DIALOG_NAME_UNITS;
    request->lpstrInitialDir = folder;
    request->lpstrTitle = DIALOG_TITLE;
    request->Flags = OFN_FILEMUSTEXIST;
    request->lpstrDefExt = DEFAULT_EXTENSION;
}

int choose_input_file(char *name_buffer) {
    open_file_name_function get_open_file_name;
    extended_error_function extended_error;
    if (!load_dialog_functions(&get_open_file_name, &extended_error)) {
        // As for a dialog that could not be shown: nothing to convert.
        return 0;
    }
    // Anew for every dialog: nothing about the executable is kept between
    // inputs.
    char folder[PATH_BUFFER_SIZE];
    executable_directory(folder);
    wchar_t wide_folder[PATH_BUFFER_SIZE];
    if (utf8_to_utf16(folder, wide_folder, PATH_BUFFER_SIZE) != 0) {
        // The dialog then chooses its own folder.
        wide_folder[0] = L'\0';
    }
    // Static: 64 KiB, and nothing of it is kept between dialogs.
    static wchar_t chosen_name[DIALOG_NAME_UNITS];
    chosen_name[0] = L'\0';
    OPENFILENAMEW request;
    fill_open_request(&request, chosen_name, wide_folder);

    // The dialog moves the working folder to the folders it shows, even when
    // cancelled (OFN_NOCHANGEDIR does not apply to GetOpenFileNameW). The
    // relative names of the arguments after this one mean what they meant
    // when the tool started: put the working folder back.
    wchar_t working_folder[MAX_PATH + 1];
    const DWORD working_length = GetCurrentDirectoryW(MAX_PATH + 1, working_folder);
    const int shown = get_open_file_name(&request) != 0 ? 1 : 0;
    const DWORD error = shown ? 0 : extended_error();
    if (working_length > 0 && working_length < MAX_PATH + 1) {
        SetCurrentDirectoryW(working_folder);
    }
    return take_dialog_answer(shown, error, chosen_name, name_buffer);
}

int take_dialog_answer(int shown, DWORD error, const wchar_t *chosen, char *name_buffer) {
    if (!shown) {
        // The buffer holds the longest path Windows has, so this cannot come
        // from a real pick; were it ever to, the user picked a file and is
        // told why nothing happens. The name is not known: the dialog has
        // put the size it wanted in its place.
        if (error == FNERR_BUFFERTOOSMALL) {
            print_text(TEXT_PATH_TOO_LONG, "");
        }
        return 0;
    }
    // Refused as an argument would be, in the same order: a name not ending
    // in .wav (picked under "All files"), whatever its length, then one over
    // the limit; the whole name is shown, a lone surrogate as U+FFFD. Within
    // the limit, any name fits a path buffer in UTF-8 (three bytes a unit at
    // most), and one that does not convert exactly (a lone surrogate) names a
    // file this program cannot open.
    static char shown_name[3 * DIALOG_NAME_UNITS];
    utf16_to_utf8_for_display(chosen, shown_name, sizeof shown_name);
    if (refuse_input_name(shown_name)) {
        return 0;
    }
    if (utf16_to_utf8(chosen, name_buffer, PATH_BUFFER_SIZE) != 0) {
        print_text(TEXT_OPEN_FAILED, shown_name);
        return 0;
    }
    return 1;
}

void executable_directory(char *buffer) {
    buffer[0] = '\0';
    wchar_t module_path[MAX_PATH];
    const DWORD length = GetModuleFileNameW(nullptr, module_path, MAX_PATH);
    if (length == 0 || length >= MAX_PATH) {
        // No path, or one cut to fit the buffer (then the call fills it to
        // the last unit): better no folder, which lets the dialog choose its
        // own, than the folder of a cut path, which may be another folder.
        return;
    }
    module_path[length] = L'\0';
    if (utf16_to_utf8(module_path, buffer, PATH_BUFFER_SIZE) != 0) {
        return;
    }
    keep_directory_part(buffer);
}
