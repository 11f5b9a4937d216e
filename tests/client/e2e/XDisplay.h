// The test display seen from outside Wine, as a person meets it: key and
// mouse events sent through the X server with xdotool, and pictures of the
// whole screen taken with ImageMagick's import.
#pragma once

#include <optional>
#include <string>

#include "WinDriver.h"

namespace e2e {

// Runs xdotool with these arguments (words separated by blanks, no
// quotes) on the test display and waits until it has finished.
bool XDoTool(const std::string& arguments, DWORD timeoutMs = 20000);

// The X window that has the keyboard focus of the display, and the X window
// that Wine made for a top-level window.
std::optional<unsigned long> XInputFocus();
unsigned long XWindowOf(HWND window);

// Whether a key pressed now reaches the top-level `window`: the window
// manager has handed its X window the display's keyboard, and Wine has made
// it the foreground window with the focus on it or inside it. When a window
// goes (a message box closed), Wine hides it before the next one is active
// and has the X keyboard again: a key pressed in between reaches neither.
bool HasTheKeyboard(HWND window);

// Waits until `window` has the keyboard, then presses the keys (xdotool "key"
// words); false when it never got the keyboard or xdotool did not finish.
bool XKeysTo(HWND window, const std::string& keys, DWORD timeoutMs = windriver::kDefaultTimeoutMs);

// Takes the whole screen; with a name, the picture is also kept as
// NAME.png in ScreensFolder().
std::optional<windriver::Picture> GrabScreen(const std::string& keepAs = "");

// Where kept pictures go, as a unix path: <test binary folder>/screens.
std::string ScreensFolder();

// Whether the rectangle (screen pixels) shows text: its commonest colour is
// a light background and at least `minimum` pixels are dark.
bool ShowsDarkTextOnLight(const windriver::Picture& picture, const RECT& area, int minimum = 20);

// Moves the pointer to the centre of the window and clicks there.
bool XClickCentreOf(HWND window);

// Waits until the window's client area shows text on the screen (see
// ShowsDarkTextOnLight); with a name, every picture taken is kept as
// NAME.png.
bool WaitUntilShowsText(HWND window, const std::string& keepAs = "", DWORD timeoutMs = 15000);

} // namespace e2e
