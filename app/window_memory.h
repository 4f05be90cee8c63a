// What the window remembers between runs, in the platform's settings store
// (QSettings): the folder each file dialog last used and the window's size
// and place. Nothing else is kept: the five conversion settings start every
// run from the window's description.
#pragma once

#include <QByteArray>
#include <QSettings>
#include <QString>
#include <memory>

namespace pixoran {

struct RememberedWindow {
    QString openFolder;   // the open dialog's folder; empty: none yet
    QString saveFolder;   // the save dialog's folder; empty: none yet
    QByteArray geometry;  // from QWidget::saveGeometry; empty: none yet
};

// What `store` holds; missing or unreadable entries are empty.
RememberedWindow ReadRememberedWindow(const QSettings& store);

// Each writes one entry and leaves the others as they are, so a folder chosen
// is kept even when the program ends without closing its window.
void RememberOpenFolder(QSettings& store, const QString& folder);
void RememberSaveFolder(QSettings& store, const QString& folder);
void RememberGeometry(QSettings& store, const QByteArray& geometry);

// The user's own store, in the platform's place for it (on Linux
// ~/.config/pixoran/pixoran.ini).
std::unique_ptr<QSettings> UserSettingsStore();

}  // namespace pixoran
