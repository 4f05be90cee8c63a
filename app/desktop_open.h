// Opening a picture from the desktop: a file dropped on the window from a file
// manager, or named on the command line (the desktop entry passes one with
// %f). Both then take the road of a file chosen in the open dialog.
#pragma once

#include <QMimeData>
#include <QString>
#include <QStringList>
#include <optional>

namespace pixoran {

// The one local file a drop offers, or nothing. Taken: exactly one URL of a
// local file (text/uri-list, as file managers drag files), or, without URLs, a
// text that is one file:// URL or one absolute path. Refused: several files,
// folders, other URLs (web addresses, remote shares), anything else. The
// file's kind is not judged here: the loader gives the open dialog's errors
// for a file it cannot read, so a dropped notes.txt says why it fails.
std::optional<QString> DroppedPictureFile(const QMimeData& data);

// What the command line asks for.
struct StartRequest {
    enum class Action { Run, Help, Version, Fail };
    Action action = Action::Run;
    // Run: the picture to open once the window shows, as an absolute path
    // (a relative name is taken from the current folder, a file:// URL as its
    // local file); empty: none.
    QString pictureFile;
    // Help and Version: the text to print; Fail: what went wrong.
    QString text;
};

// Reads the program's arguments (its own name first, Qt's options already
// taken out by the application object): at most one picture file, --help
// (-h), --version (-v). An unknown option or a second file is a failure.
StartRequest ParseCommandLine(const QStringList& arguments);

}  // namespace pixoran
