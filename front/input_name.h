// The rules a name must meet before anything is opened, in the order the
// batch applies them: it ends in ".wav", then its output name is not too long.
#pragma once

// Whether `name` ends in ".wav", byte for byte and case-sensitive.
bool ends_in_wav(const char *name);

// Prints the message for a `name` that breaks one of those rules: the
// extension text for a name that does not end in ".wav", whatever its length
// (it would never be converted, so no output name of it is ever made); the
// path-too-long text for a name whose output name would be longer than the
// platform takes, or than a path buffer holds. Returns 1 when `name` was
// refused, 0 when it may go on to be converted; its output name then fits a
// path buffer.
int refuse_input_name(const char *name);
