#pragma once
// A knob for the tests of SafeFileWriter: most folders offer anonymous temporaries, so the path taken
// where they are not (a named temporary, and its removal on interruption) needs a way to be reached.

// While false, every writer opened afterwards uses a named temporary. True by default.
void SetAnonymousTemporariesAllowed(bool allowed);

// Called on the copying thread once the first block of an in-place copy is in the file and more are
// to come, with the signals held back: a test waits there to interrupt the copy. None by default.
void SetInPlaceCopyPause(void (*pause)());
