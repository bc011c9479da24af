// The open-file dialog's request, set up apart from the call that shows the
// dialog so that its fields can be checked without a desktop.
#pragma once

#include <windows.h>
#include <commdlg.h>

// Room for the chosen path in the dialog's wide buffer: the longest path
// Windows takes without long-path support, and its NUL.
const DWORD DIALOG_NAME_UNITS = MAX_PATH;

// Fills `request` for choosing one existing file into `name_buffer` (of
// DIALOG_NAME_UNITS units, empty on entry), starting in `folder`: the title,
// the two filters, the flags and the default extension of the tool's dialog,
// no owner window, every other field zero. Both buffers must outlive the
// request.
void fill_open_request(OPENFILENAMEW *request, wchar_t *name_buffer, const wchar_t *folder);
