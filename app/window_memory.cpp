/*
 * Ties three fixed keys of a settings store to the fields of RememberedWindow; the store is passed
 * in by the caller, who also owns the one UserSettingsStore makes.
 */
#include "window_memory.h"

namespace pixoran {

namespace {

// Renaming a key makes values already stored under the old name unreachable.
const QString kOpenFolder = QStringLiteral("Dialogs/OpenFolder");
const QString kSaveFolder = QStringLiteral("Dialogs/SaveFolder");
const QString kGeometry = QStringLiteral("Window/Geometry");

}  // namespace

// A missing key gives an invalid QVariant, which converts to an empty value.
RememberedWindow ReadRememberedWindow(const QSettings& store) {
    return {store.value(kOpenFolder).toString(), store.value(kSaveFolder).toString(),
            store.value(kGeometry).toByteArray()};
}

void RememberOpenFolder(QSettings& store, const QString& folder) {
    store.setValue(kOpenFolder, folder);
}

void RememberSaveFolder(QSettings& store, const QString& folder) {
    store.setValue(kSaveFolder, folder);
}

void RememberGeometry(QSettings& store, const QByteArray& geometry) {
    store.setValue(kGeometry, geometry);
}

std::unique_ptr<QSettings> UserSettingsStore() {
    return std::make_unique<QSettings>(QSettings::IniFormat, QSettings::UserScope,
                                       QStringLiteral("pixoran"), QStringLiteral("pixoran"));
}

}  // namespace pixoran
