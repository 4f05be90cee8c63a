// The one place where failures reach the user in the window: the error box.
//
// Every event handler of the window runs its body through RunGuarded, so an
// exception that leaves a handler ends only that handler (its scope objects
// are undone on the way out) and is then shown here; the event
// loop goes on. The box is modal, owned by the active window, captioned with
// the program file's name without folder and extension, shows the message
// with ErrorBoxText's final full stop, a critical icon and one OK button.
#pragma once

#include <QString>
#include <exception>
#include <functional>
#include <string_view>

namespace pixoran {

// Draws the error box for `message` (the exception's own text; the final full
// stop is added here). Goes through the hook when one is set.
void ShowException(std::string_view message);

// Shows whatever was thrown: the text of a std::exception, an empty text for
// any other object.
void HandleException(std::exception_ptr error);

// Runs `body`, sending anything it throws to HandleException.
template <typename Body>
void RunGuarded(Body&& body) noexcept {
    try {
        body();
    } catch (...) {
        HandleException(std::current_exception());
    }
}

// The caption of the box: the application file's name without folder and
// extension.
QString ErrorBoxCaption();

// Replaces the drawing of the box (tests record what would be shown). Receives
// the caption and the final text; an empty hook restores the real box. Returns
// the hook that was set before.
using ErrorBoxHook = std::function<void(const QString& caption, const QString& text)>;
ErrorBoxHook SetErrorBoxHook(ErrorBoxHook hook);

}  // namespace pixoran
