// The main window: the tool strip with "Open..." and "Save..." and the
// settings controls, the image panel with the picture and its preview side by
// side, and along the panel's foot the progress bar of a save with its Cancel
// button. A save runs on a worker thread; the window stays responsive.
//
// The window is a thin shell. Its slots read the controls, call one
// operation of the libraries and show the result. Every slot runs its body
// through RunGuarded (app/error_box.h), so an exception ends only that slot
// and is shown in the error box.
//
// Beyond its controls the window takes pictures dropped on it (one local
// file, desktop_open.h) and the standard keys of its actions: Open
// ("Open..."), Save ("Save...", when enabled), Quit, and Cancel (Escape)
// while a save runs. Both views zoom
// together (view_zoom.h) and tell about the pixel under the pointer in their
// tool tip (picture_info.h). Given a settings store, the window restores the
// dialogs' folders and its own size and place from it and keeps them there
// (window_memory.h).
#pragma once

#include <QElapsedTimer>
#include <QFuture>
#include <QMainWindow>
#include <QSettings>
#include <QString>
#include <atomic>
#include <exception>
#include <memory>
#include <optional>

#include "file_dialog.h"
#include "pixoran/core/conversion_settings.h"
#include "pixoran/core/preview_raster.h"
#include "pixoran/imaging/mask_modes.h"
#include "pixoran/writers/layout_settings.h"
#include "view_zoom.h"
#include "wait_cursor.h"

class QAction;
class QCheckBox;
class QComboBox;
class QLineEdit;
class QMimeData;
class QProgressBar;
class QSlider;

namespace pixoran {

class ExportOptionsControl;
class GlowButton;
class ImageView;

// The wait cursor of the window system, as Qt's override cursor: it shows at
// once over every window of the program.
class OverrideCursorHost : public CursorHost {
  public:
    void SetWaitCursor() override;
    void RestoreCursor() override;
};

class MainWindow : public QMainWindow {
    Q_OBJECT

  public:
    // Without a store the window remembers nothing between runs.
    explicit MainWindow(std::unique_ptr<QSettings> store = nullptr, QWidget* parent = nullptr);
    ~MainWindow() override;

    // Opens a picture file named outside the open dialog (the command line),
    // as "Open..." opens a chosen one; a failure shows the error box.
    void openPictureFile(const QString& fileName);

    // The two file dialogs, which start where the user left them. Tests set
    // their Runner to stand in for the modal dialog.
    FileDialog& openDialog() { return *openDialog_; }
    FileDialog& saveDialog() { return *saveDialog_; }
    // "Export options...": the options dialog and what the next save takes.
    ExportOptionsControl& exportOptions() { return *exportOptions_; }

    // Whether a picture has been opened; once true it stays true.
    bool hasPicture() const { return hasPicture_; }
    // The settings as the controls gave them at the last refresh or save.
    const ConversionSettings& settings() const { return settings_; }
    // The held pictures: the opened one (shown on the left) and its preview
    // (shown on the right from the first rebuild on).
    const PreviewRaster& picture() const { return picture_; }
    const PreviewRaster& preview() const { return preview_; }
    // The mode of the preview on display, which a save writes.
    const MaskMode& previewMode() const { return previewMode_; }
    // The file the held picture came from; empty before the first open.
    const QString& pictureFile() const { return pictureFile_; }

    // The views' tool tip for the pointer over `pixel` of the picture.
    QString viewInfoText(std::optional<QPoint> pixel) const;

  public slots:
    // "Open...": the open dialog, then the chosen picture.
    void openPicture();
    // "Save...": the save dialog, then the preview written to the chosen file.
    void savePicture();
    // Reads the settings from the controls and, once a picture is held,
    // rebuilds the preview under the chosen mode.
    void updatePreview();
    // Cancel (the button beside the bar, or Escape): stops a running save,
    // which then leaves no file and an older file of its name untouched.
    void cancelSave();

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

  private:
    // While an open runs on the UI thread: the window only repaints, takes
    // no drop, and its buttons show no mouse-over glow. (A running save sets
    // busy_ itself until it ends.)
    class BusyScope;

    void createActions();
    QWidget* createToolStrip();
    QWidget* createPanel();
    void restoreRemembered();

    // Whether a drop of `data` would be taken: one local file, and the
    // window not busy with an open or a save.
    bool takesDrop(const QMimeData& data) const;

    // Opens a picture file, whichever way it was chosen: the open dialog
    // starts there next time; under the wait cursor the picture is loaded
    // beside the held one and replaces it only when it has been read (a
    // failed open keeps the current picture, preview and "Save..."), is
    // shown fitted, the preview is rebuilt and "Save..." enabled. Throws.
    void loadPicture(const QString& fileName);
    // readSettings, then, once a picture is held, rebuilds the preview from
    // it under the chosen mode: black and white for the threshold and the
    // dithers, the grey shades of the levels (ModePreview). Throws.
    void rebuildPreview();
    // Reads all five settings from the controls (core ReadSettings), clamping
    // the two numbers and writing them back into their boxes. Throws.
    void readSettings();
    // The mode the controls choose now, with the threshold and invert of
    // the settings.
    MaskMode chosenMode() const;
    // The format of the save dialog's chosen filter.
    LayoutFormat filterFormat() const;
    // Starts writing the preview as a layout file on a worker thread,
    // showing the progress bar and Cancel meanwhile; the window stays
    // responsive, but opens nothing and starts no second save until it ends: the black pixels of a
    // black-and-white preview on one layer, or for grey levels one layer per level but the
    // brightest (CIF L1, L2, ...; GDSII and OASIS layer 1, datatypes 0, 1, ...), from the same mode
    // kernels as the preview on display. CIF, or GDSII or OASIS when the name's extension says so
    // or, failing that, the save dialog's chosen filter does. GDSII lowers a node budget above 8191
    // to 8191 and shows it in its box. Does nothing when the name has no bytes; throws what
    // readSettings throws. What the export throws is shown when it ends.
    void saveLayout(const QString& fileName);
    // The save's end, with what it threw: the bar hidden, the actions back.
    void saveEnded(std::exception_ptr error);
    void showProgress(int position);
    // Gives both views the same zoom.
    void setViewZoom(const ViewZoom& zoom);
    // Lets the window system repaint and lay the window out now, handling no
    // user input, no timers and no sockets: the area under a dialog that
    // just closed is drawn at once, and the picture shows before its
    // preview is built.
    void keepDrawn();
    // The system's window colour as a colour value, for transparent GIF pixels.
    uint32_t windowColour() const;

    FileDialog* openDialog_;
    FileDialog* saveDialog_;
    QAction* openAction_;
    QAction* saveAction_;
    QAction* quitAction_;
    QAction* cancelAction_;
    GlowButton* openButton_;
    GlowButton* saveButton_;
    QComboBox* modeCombo_;
    QSlider* thresholdSlider_;
    QCheckBox* invertCheck_;
    QCheckBox* polygonsCheck_;
    QLineEdit* pixelSizeEdit_;
    QLineEdit* maxNodesEdit_;
    ImageView* pictureView_;
    ImageView* previewView_;
    QWidget* progressRow_;
    QProgressBar* progressBar_;
    ExportOptionsControl* exportOptions_;

    bool hasPicture_ = false;
    ConversionSettings settings_;  // written only by readSettings
    PreviewRaster picture_;
    PreviewRaster preview_;
    MaskMode previewMode_;
    OverrideCursorHost cursorHost_;
    std::unique_ptr<QSettings> store_;
    // The held picture's file; its name also names the cell of GDSII and
    // OASIS files.
    QString pictureFile_;
    QString savedPicture_;  // the picture of the last confirmed save
    QString saveFolder_;    // the folder of the last confirmed save
    bool busy_ = false;
    // Set by Cancel, read by the running save's worker; null between saves.
    std::shared_ptr<std::atomic<bool>> cancelled_;
    QFuture<std::exception_ptr> saving_;
    QElapsedTimer exportClock_;
};

}  // namespace pixoran
