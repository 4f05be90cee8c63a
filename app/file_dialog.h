// The window's two file dialogs as components that hold their settings and run
// a modal dialog on demand, as the open-picture and save dialogs of the
// window's description do.
//
// Filters are given in the "description|patterns|description|patterns" form
// (patterns separated by ";") and shown with their descriptions exactly.
#pragma once

#include <QFileDialog>
#include <QObject>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>
#include <string_view>

#include "pixoran/imaging/thumbnail.h"

namespace pixoran {

// Turns "desc|*.a;*.b;|desc2|*.c" into Qt name filters "desc (*.a *.b)",
// "desc2 (*.c)": empty patterns are dropped, descriptions kept as written.
// A trailing description without patterns gets an empty pattern list.
QStringList NameFiltersFromPairs(std::string_view filter);

// The extension of entry `index` (counted from 1) of a "description|patterns"
// filter: its first pattern without the leading "*.", so "cif" for
// "CIF files (*.cif)|*.cif". Empty when the entry does not exist or its first
// pattern is no "*.ext".
QString FilterExtension(const QString& filter, int index);

// The entry (counted from 1) of a "description|patterns" filter that a Qt
// dialog reports as chosen, by its description (as a dialog hiding the
// patterns reports it) or by its whole name filter; 0 for none.
int FilterIndexOf(const QString& filter, const QString& chosen);

// The name the save dialog starts with for the picture at `picturePath`: the
// picture's folder and its name without the last extension, with
// `extension` ("/data/scan.old.png" and "cif" give "/data/scan.old.cif").
// When the picture's folder is gone or cannot be written (a read-only share,
// a disc), the name goes into `fallbackFolder` instead, when that is a
// writable folder.
QString InitialSaveName(const QString& picturePath, const QString& extension,
                        const QString& fallbackFolder);

class FileDialog : public QObject {
  public:
    enum class Kind { Open, Save };

    FileDialog(Kind kind, QObject* parent);

    Kind DialogKind() const { return kind_; }

    QString Title;       // empty: the system's default title
    QString Filter;      // "description|patterns|..." form
    QString DefaultExt;  // without the dot; empty: none
    // Before Execute: the file the dialog starts with (its folder shown, the
    // file selected); after a confirmed Execute: the chosen file.
    QString FileName;
    // The filter entry the dialog starts with, and the one chosen in the
    // last confirmed Execute, counted from 1 in the order of Filter; 1
    // before any.
    int FilterIndex = 1;
    // The folder shown when FileName is empty; empty: the current folder.
    QString InitialDir;
    // When set, an open dialog shows the highlighted picture beside the list
    // (picture_preview.h), made within these limits; Qt's own dialog is used
    // then, as the platform's dialogs take no such pane.
    std::optional<ThumbnailOptions> Preview;

    // Runs the dialog modally over `owner`. True when the user confirmed; then
    // FileName holds the chosen file. A cancelled dialog changes nothing.
    bool Execute(QWidget* owner);

    // Gives a Qt dialog this component's settings (title, filters with the
    // one of FilterIndex selected, default suffix, mode; no existence
    // check). A save dialog asks before it replaces a file (Qt's own
    // question). A save dialog with several filters
    // adds the extension of the filter the user picks to a name typed
    // without one (Qt's own dialog also changes the extension of a name
    // typed with one). With Preview, the dialog gets its picture pane.
    void Configure(QFileDialog& dialog) const;

    // Stands in for the modal dialog when set (tests): called with this
    // component, it sets FileName and returns whether the user confirmed.
    std::function<bool(FileDialog&)> Runner;

  private:
    void AddPicturePreview(QFileDialog& dialog) const;

    Kind kind_;
};

}  // namespace pixoran
