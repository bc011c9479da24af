// The open-file dialog's request, set up apart from the call that shows the
// dialog so that its fields can be checked without a desktop.
#pragma once

#include <windows.h>
#include <commdlg.h>

// Room for the chosen path in the dialog's wide buffer: the longest path
// Windows can hand back, 32767 units, and its NUL. A smaller buffer makes the
// dialog fail on a longer pick (FNERR_BUFFERTOOSMALL) as if it had been
// cancelled; this one takes any pick, so that one over the tool's limit gets
// the path-too-long text.
const DWORD DIALOG_NAME_UNITS = 32768;

// Fills `request` for choosing one existing file into `name_buffer` (of
// DIALOG_NAME_UNITS units, empty on entry), starting in `folder`: the title,
// the two filters, the flags and the default extension of the tool's dialog,
// no owner window, every other field zero. Both buffers must outlive the
// request.
void fill_open_request(OPENFILENAMEW *request, wchar_t *name_buffer, const wchar_t *folder);

// What the dialog's answer comes to. `shown` is what GetOpenFileNameW
// returned, `error` what CommDlgExtendedError said then, `chosen` the
// dialog's buffer. Returns 1 with the chosen path, in UTF-8, in `name_buffer`
// (a path buffer). Otherwise returns 0, having printed why there is nothing
// to convert: the extension text for a pick not ending in .wav, whatever its
// length; the path-too-long text for a pick over the tool's limit (with the
// name) or one too long for the buffer (FNERR_BUFFERTOOSMALL, the name then
// unknown); the open-failure text for a name that cannot be converted
// exactly; nothing for a cancel or a dialog that could not be shown.
int take_dialog_answer(int shown, DWORD error, const wchar_t *chosen, char *name_buffer);
