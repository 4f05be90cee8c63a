// The failures a user can see. Each type carries the exact text the user is
// shown; the window's error box and the converter's stderr line add only the
// final full stop of ErrorBoxText (below). Nothing here keeps state.
#pragma once

#include <new>
#include <stdexcept>
#include <string>
#include <string_view>

namespace pixoran {

// Base of every failure the program reports by itself.
class PixoranError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// A text that is not an integer: "''<text>'' is not a valid integer value".
class EConvertError : public PixoranError {
  public:
    using PixoranError::PixoranError;
};

// A picture whose kind is unknown or whose content its reader rejects
// ("Unknown picture file extension (.txt)", "Bitmap image is not valid", ...).
class EInvalidGraphic : public PixoranError {
  public:
    using PixoranError::PixoranError;
};

// A file that cannot be opened for reading: "Cannot open file "<path>". <cause>".
class EFOpenError : public PixoranError {
  public:
    using PixoranError::PixoranError;
};

// A stream that ends before the data its header promised: "Stream read error".
class EReadError : public PixoranError {
  public:
    EReadError() : PixoranError("Stream read error") {}
};

// Memory exhaustion, raised before anything is written or shown half-done.
class EOutOfMemory : public PixoranError {
  public:
    EOutOfMemory() : PixoranError("Out of memory") {}
};

// An export that cannot be carried out or completed: the output file cannot be
// created or written, or the picture does not fit the CIF number range.
class EExportError : public PixoranError {
  public:
    using PixoranError::PixoranError;
};

// A file's name as messages show it: its full path, made absolute and tidied
// by text alone ("/data/./a/../b.png" gives "/data/b.png"; no "." or ".."
// parts, no repeated or trailing "/", symbolic links not resolved), or the
// name as given when that cannot be had (an empty name, a current folder
// that no longer exists).
std::string PathForMessage(const std::string& path);

// The text the error box shows for a message: one "." is appended when the
// message is not empty and the code of its last character is above that of
// "." (so "... is not valid" gains one, "(.txt)" does not).
std::string ErrorBoxText(std::string_view message);

// The message of whatever was thrown, as the error box shows it: the text of a
// std::exception (std::bad_alloc becomes EOutOfMemory's text), and an empty
// text for anything else.
std::string CurrentExceptionText(std::exception_ptr error);

}  // namespace pixoran
