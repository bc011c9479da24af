// One command-line argument of the Windows entry, as Windows gives it.
#pragma once

// Handles `argument` (UTF-16, as wmain receives it) as process_input handles
// a name: converted exactly to UTF-8 and handed on. An argument no UTF-8 can
// carry (a lone surrogate) names no file this program can open: it gets the
// extension text or the too-long text as any name would, else the
// open-failure text, shown with U+FFFD in place of what could not be
// converted, and nothing is opened.
void process_wide_argument(const wchar_t *argument);
