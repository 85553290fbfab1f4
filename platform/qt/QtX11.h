#pragma once
// What the backend asks of the X server itself, where Qt gives no way: the keyboard's auto-repeat
// timing, and reading and placing the pointer without losing motion. Each answers "not here"
// (nothing, or false) when the program does not run on X.

#include <functional>
#include <optional>

#include <QPoint>
#include <QRect>
#include <QSize>
#include <QWindow>

struct KeyRepeatTiming {
  int delayMs = 500;    // from the key-down to the first repeat
  int intervalMs = 33;  // between repeats (30 a second)
};

// The server's auto-repeat delay and interval, or nothing when it cannot tell.
std::optional<KeyRepeatTiming> X11KeyRepeatTiming();

// The pointer's position on the screen in the server's pixels, or nothing off X.
std::optional<QPoint> X11PointerPosition();

// Moves the pointer by an offset from wherever it is when the server carries it out, so motion
// that reaches the server after the last read is kept on top of the move. False off X.
bool X11MovePointerBy(QPoint offset);

// Puts the pointer at a screen position. False off X.
bool X11PlacePointer(QPoint position);

// Gives the keyboard to a window that is on the screen, as of now. Qt stamps its own requests
// with the time of the last event it saw, and the server ignores a request older than its last
// focus change (a window of the program unmapped since then moves the keyboard too, stamped
// "now"): the request is then lost, and the keyboard stays where it went. False off X, or when
// the server refused it.
bool X11GiveKeyboard(const QWindow* window);

// Calls destroyed with the id of each window of the program's that the X server reports destroyed,
// by the program or by another client (xdotool windowclose, a desktop tool), for as long as the
// application runs. Nothing off X.
void X11WatchDestroyedWindows(std::function<void(WId window)> destroyed);

// Calls resized with the id of each window of the program's whose size or place the X server
// reports changed, in its own pixels (which Qt's scaled geometry may round away). Nothing off X.
void X11WatchResizedWindows(std::function<void(WId window)> resized);

// A window's size and its place in its parent, in the server's pixels; nothing off X.
std::optional<QRect> X11WindowGeometry(const QWindow* window);

// Gives a window of the program's a size in the server's pixels, keeping its place. False off X.
bool X11ResizeWindow(const QWindow* window, QSize size);

// Holds the user's input back from Qt while holding() answers true: the keys are kept, in order,
// and handed back one at a time by X11ReplayHeldKey; the pointer's buttons, motion and touches are
// dropped. Keys that come while kept ones wait are kept behind them. False off X (nothing held).
bool X11HoldInput(std::function<bool()> holding);
// Whether a kept key waits, and whether one handed back has not yet reached Qt.
bool X11KeyHeld();
bool X11KeyReplaying();
// Hands the oldest kept key to Qt as if the server had sent it to window now (the modifiers it was
// pressed with go with it). False when none is kept or off X.
bool X11ReplayHeldKey(const QWindow* window);
