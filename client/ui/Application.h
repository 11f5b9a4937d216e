// The application object: the title shared by the taskbar button and every
// message box, the event loop, the quit request and the message boxes.
#pragma once

#include <windows.h>

#include <exception>
#include <string>

#include "Window.h"

namespace ui {

class TForm;

class TApplication : public Window {
  public:
    // Creates the hidden-in-plain-sight window that carries the taskbar
    // button and owns the forms.
    void Initialize();
    void SetTitle(const std::string& title);
    const std::string& Title() const { return title_; }

    // Shows the main form and dispatches messages until a quit request.
    void Run(TForm& mainForm);
    // The quit request: posts the quit message and returns at once.
    void Terminate();
    bool Terminated() const { return terminated_; }

    // A modal box above the full-screen form: the title as caption, the
    // text, one OK button, no icon.
    void ShowMessage(const std::string& text);
    // The error box of a failed handler: the error's text.
    void ShowException(const std::exception& error);

    // Runs one event handler; a failure ends that handler only and is
    // shown in an error box, and the program goes on.
    template <typename Handler> void Guard(Handler&& handler) {
        try {
            handler();
        } catch (const std::exception& error) {
            ShowException(error);
        }
    }

    // First argument of the command line ("" without one).
    static std::string FirstArgument();

  protected:
    LRESULT HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) override;

  private:
    void SetProgramIcon();
    static void CALLBACK CloseOpenBoxes(HWND, UINT, UINT_PTR, DWORD);
    static BOOL CALLBACK CloseIfBox(HWND window, LPARAM);

    std::string title_;
    TForm* mainForm_ = nullptr; // we don't own it
    bool terminated_ = false;
};

extern TApplication Application;

} // namespace ui
