// The open-file dialog's request, set up apart from the call that shows the
// dialog so that its fields can be checked without a desktop.
#pragma once

#include <windows.h>
#include <commdlg.h>

// Fills `request` for choosing one existing file into `name_buffer` (a path
// buffer, empty on entry), starting in `folder`: the title, the two filters,
// the flags and the default extension of the tool's dialog, no owner window,
// every other field zero. Both buffers must outlive the request.
void fill_open_request(OPENFILENAMEA *request, char *name_buffer, const char *folder);
