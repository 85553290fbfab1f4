#pragma once
// A knob for the tests of SafeFileWriter: most folders offer anonymous temporaries, so the path taken
// where they are not (a named temporary, and its removal on interruption) needs a way to be reached.

// While false, every writer opened afterwards uses a named temporary. True by default.
void SetAnonymousTemporariesAllowed(bool allowed);
