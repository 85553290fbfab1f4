#pragma once
// ShowError: the one way the editor tells the user of a failure.

// Formats like printf into at most 511 characters (a longer text is cut) and shows it in a box
// titled "Error" with an OK button and no owner, so the main window stays usable. Messages ending
// in "(%u)" are passed Platform().LastError() by their caller.
void ShowError(const char* format, ...) __attribute__((format(printf, 1, 2)));
