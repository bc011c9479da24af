// On Windows the file is chosen in the standard open-file dialog, opening in
// the folder of the executable, so that a file lying beside wav16.exe is one
// click (or its bare name) away.
#include "file_choice.h"

#include <cstring>
#include <windows.h>
#include <commdlg.h>

#include "../common/path_buffer.h"
#include "directory_part.h"
#include "open_request_win32.h"

namespace {

// ファイルを開く
const char DIALOG_TITLE[] = "\x83t\x83@\x83" "C\x83\x8b\x82\xf0\x8aJ\x82\xad";

// Pairs of description and pattern, each NUL-terminated, and one more NUL to
// end the list (the literal's own terminator). The first description reads
// "WAVファイル(*.wav)".
const char DIALOG_FILTERS[] =
    "WAV\x83t\x83@\x83" "C\x83\x8b(*.wav)\0*.wav\0"
    "All files(*.*)\0*.*\0";

const char DEFAULT_EXTENSION[] = "wav";

// The module path comes in the ANSI code page (932 on a Japanese system),
// whose double-byte characters may end in a backslash byte.
int is_ansi_lead_byte(unsigned char byte) {
    return IsDBCSLeadByte(byte) ? 1 : 0;
}

}  // namespace

void fill_open_request(OPENFILENAMEA *request, char *name_buffer, const char *folder) {
    std::memset(request, 0, sizeof *request);
    // The size of the record as this program was built: 152 bytes in a 64-bit
    // program, whose pointers are 8 bytes wide. The 88 bytes of the 32-bit
    // record would make a 64-bit call fail without showing anything.
    request->lStructSize = sizeof(OPENFILENAMEA);
    request->hwndOwner = nullptr;
    request->lpstrFilter = DIALOG_FILTERS;
    request->nFilterIndex = 0;
    request->lpstrFile = name_buffer;
    request->nMaxFile = PATH_BUFFER_SIZE;
    request->lpstrInitialDir = folder;
    request->lpstrTitle = DIALOG_TITLE;
    request->Flags = OFN_FILEMUSTEXIST;
    request->lpstrDefExt = DEFAULT_EXTENSION;
}

int choose_input_file(char *name_buffer) {
    // Anew for every dialog: nothing about the executable is kept between
    // inputs.
    char folder[PATH_BUFFER_SIZE];
    executable_directory(folder);
    name_buffer[0] = '\0';
    OPENFILENAMEA request;
    fill_open_request(&request, name_buffer, folder);

    // The dialog moves the working folder to the folders it shows, even when
    // cancelled (OFN_NOCHANGEDIR does not apply to GetOpenFileNameA). The
    // relative names of the arguments after this one mean what they meant
    // when the tool started: put the working folder back.
    char working_folder[MAX_PATH + 1];
    const DWORD working_length = GetCurrentDirectoryA(sizeof working_folder, working_folder);
    const int chosen = GetOpenFileNameA(&request) != 0 ? 1 : 0;
    if (working_length > 0 && working_length < sizeof working_folder) {
        SetCurrentDirectoryA(working_folder);
    }
    // Zero means cancelled or failed; neither prints anything.
    return chosen;
}

void executable_directory(char *buffer) {
    const DWORD length = GetModuleFileNameA(nullptr, buffer, PATH_BUFFER_SIZE);
    if (length == 0 || length >= PATH_BUFFER_SIZE) {
        // No path, or one cut to fit the buffer (then the call fills it to
        // the last byte): better no folder, which lets the dialog choose its
        // own, than the folder of a cut path, which may be another folder.
        buffer[0] = '\0';
        return;
    }
    buffer[length] = '\0';
    keep_directory_part(buffer, is_ansi_lead_byte);
}
