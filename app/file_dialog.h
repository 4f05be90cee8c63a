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
#include <string_view>

namespace pixoran {

// Turns "desc|*.a;*.b;|desc2|*.c" into Qt name filters "desc (*.a *.b)",
// "desc2 (*.c)": empty patterns are dropped, descriptions kept as written.
// A trailing description without patterns gets an empty pattern list.
QStringList NameFiltersFromPairs(std::string_view filter);

class TFileDialog : public QObject {
  public:
    enum class Kind { Open, Save };

    TFileDialog(Kind kind, QObject* parent);

    Kind DialogKind() const { return kind_; }

    QString Title;       // empty: the system's default title
    QString Filter;      // "description|patterns|..." form
    QString DefaultExt;  // without the dot; empty: none
    QString FileName;    // the chosen file after a confirmed Execute
    // The filter chosen in the last confirmed Execute, counted from 1 in the
    // order of Filter; 1 before any. While the dialog is open, choosing a
    // filter makes its first pattern's extension the default one.
    int FilterIndex = 1;

    // Runs the dialog modally over `owner`. True when the user confirmed; then
    // FileName holds the chosen file. A cancelled dialog changes nothing.
    bool Execute(QWidget* owner);

    // Gives a Qt dialog this component's settings (title, filters, default
    // suffix, mode; no overwrite confirmation, no existence check).
    void Configure(QFileDialog& dialog) const;

    // Stands in for the modal dialog when set (tests): called with this
    // component, it sets FileName and returns whether the user confirmed.
    std::function<bool(TFileDialog&)> Runner;

  private:
    Kind kind_;
};

}  // namespace pixoran
