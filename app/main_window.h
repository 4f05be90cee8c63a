// The main window: the tool strip with "Open..." and "Save..." and the
// settings controls, the image panel with the picture and its preview side by
// side, and along the panel's foot the progress bar of an open or a save with
// its Cancel button. Opening a picture, saving and rebuilding a large
// picture's preview run on worker threads; the window stays responsive.
//
// The window is a thin shell. Its slots read the controls, call one
// operation of the libraries and show the result. Every slot runs its body
// through RunGuarded (app/error_box.h), so an exception ends only that slot
// and is shown in the error box.
//
// Beyond its controls the window takes pictures dropped on it (one local
// file, desktop_open.h) and the standard keys of its actions: Open
// ("Open..."), Save ("Save...", when enabled), Quit, and Cancel (Escape)
// while an open or a save runs. Both views zoom
// together (view_zoom.h) and tell about the pixel under the pointer in their
// tool tip (picture_info.h). Given a settings store, the window restores the
// dialogs' folders and its own size and place from it and keeps them there
// (window_memory.h).
#pragma once

#include <QElapsedTimer>
#include <QFuture>
#include <QFutureWatcher>
#include <QMainWindow>
#include <QSettings>
#include <QString>
#include <atomic>
#include <cstdint>
#include <exception>
#include <memory>
#include <optional>

#include "file_dialog.h"
#include "pixoran/core/conversion_settings.h"
#include "pixoran/core/preview_raster.h"
#include "pixoran/imaging/mask_modes.h"
#include "pixoran/writers/layout_settings.h"
#include "view_zoom.h"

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

class MainWindow : public QMainWindow {
    Q_OBJECT

  public:
    // Without a store the window remembers nothing between runs.
    explicit MainWindow(std::unique_ptr<QSettings> store = nullptr, QWidget* parent = nullptr);
    ~MainWindow() override;

    // Opens a picture file named outside the open dialog (the command line),
    // as "Open..." opens a chosen one; a failure shows the error box.
    void openPictureFile(const QString& fileName);

    // Whether an open or a save is running; the window then starts neither.
    bool isBusy() const { return busy_; }
    // Whether a preview is being rebuilt on a worker; the views show the
    // last one built until it ends.
    bool isPreviewPending() const { return previewWatcher_ != nullptr; }
    // Pictures of at least this many pixels have their preview rebuilt on a
    // worker, smaller ones at once. For tests and benchmarks.
    void setPreviewWorkerPixels(int64_t pixels) { previewWorkerPixels_ = pixels; }
    int64_t previewWorkerPixels() const { return previewWorkerPixels_; }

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
    // Cancel (the button beside the bar, or Escape): stops a running open,
    // which keeps the picture held before, or a running save, which then
    // leaves no file and an older file of its name untouched.
    void cancel();

  signals:
    // An open has ended: the picture is held and its preview shown or on
    // its way, or the open failed or was cancelled.
    void openEnded();

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

  private:
    struct OpenedPicture;

    void createActions();
    QWidget* createToolStrip();
    QWidget* createPanel();
    void restoreRemembered();

    // Whether a drop of `data` would be taken: one local file, and the
    // window not busy with an open or a save.
    bool takesDrop(const QMimeData& data) const;

    // Opens a picture file, whichever way it was chosen: the open dialog
    // starts there next time; the picture is read on a worker beside the
    // held one, with the progress bar and Cancel, and replaces it only when
    // it has been read (a failed or cancelled open keeps the current
    // picture, preview and "Save..."); then it is shown fitted, the preview
    // is rebuilt and "Save..." enabled (openEnded).
    void loadPicture(const QString& fileName);
    void pictureRead(const std::shared_ptr<OpenedPicture>& opened);
    // readSettings, then, once a picture is held, rebuilds the preview from
    // it under the chosen mode: black and white for the threshold and the
    // dithers, the grey shades of the levels (ModePreview). A large
    // picture's preview is built on a worker while the views keep the last
    // one; settings changed meanwhile start one more build when it ends.
    // Throws.
    void rebuildPreview();
    void startPreviewWorker(const MaskMode& mode);
    void previewBuilt(std::exception_ptr error);
    // Waits for a preview worker; with `keep` its preview is shown and
    // settings changed meanwhile are built at once, else it is dropped.
    void settlePreview(bool keep);
    // The progress bar and Cancel for a worker's open or save, with the
    // window's actions held back until endWork.
    void beginWork();
    void endWork();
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
    // The preview worker's raster, swapped with preview_ when it ends, and
    // the mode it builds.
    PreviewRaster nextPreview_;
    MaskMode nextMode_;
    QFutureWatcher<std::exception_ptr>* previewWatcher_ = nullptr;
    bool previewAgain_ = false;  // settings changed while the worker ran
    int64_t previewWorkerPixels_;
    std::unique_ptr<QSettings> store_;
    // The held picture's file; its name also names the cell of GDSII and
    // OASIS files.
    QString pictureFile_;
    QString savedPicture_;         // the picture of the last confirmed save
    QString saveFolder_;           // the folder of the last confirmed save
    bool busy_ = false;            // an open or a save runs
    bool saveWasEnabled_ = false;  // "Save..." before the open or save
    // Set by Cancel, read by the running open's or save's worker; null in
    // between.
    std::shared_ptr<std::atomic<bool>> cancelled_;
    QFuture<void> work_;
    QElapsedTimer exportClock_;  // since the open or save began
};

}  // namespace pixoran
