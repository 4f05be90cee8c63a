// The main window: the tool bar with the two buttons and the settings
// controls, the image panel with the picture (Image1) and its black-and-white
// preview (Image2), and the progress bar of an export.
//
// The window is a thin shell. Its handlers read the controls, call one
// operation of core/, imaging/ or writers/ and show the result. Every handler
// runs its body through RunGuarded (app/error_box.h), so an exception ends
// only the handler and is shown in the error box.
//
// Beyond its controls the window takes pictures dropped on it (one local
// file, desktop_open.h) and keys: Ctrl+O "Open...", Ctrl+S "Save..." (when it
// is enabled), Ctrl+Q closes the window. Both views zoom together
// (view_zoom.h) and tell about the pixel under the pointer in their tool tip
// (picture_info.h). Given a settings store, the window restores the dialogs'
// folders and its own size and place from it and keeps them there
// (window_memory.h).
#pragma once

#include <QCheckBox>
#include <QColor>
#include <QComboBox>
#include <QElapsedTimer>
#include <QLabel>
#include <QMimeData>
#include <QProgressBar>
#include <QSettings>
#include <QString>
#include <QWidget>
#include <cstdint>
#include <memory>
#include <optional>

#include "file_dialog.h"
#include "image_view.h"
#include "pixoran/core/conversion_settings.h"
#include "pixoran/core/preview_raster.h"
#include "pixoran/imaging/mask_modes.h"
#include "tool_controls.h"
#include "wait_cursor.h"

namespace pixoran {

// The wait cursor of the window system, as Qt's override cursor: it shows at
// once over every window of the program.
class OverrideCursorHost : public CursorHost {
  public:
    void SetWaitCursor() override;
    void RestoreCursor() override;
};

class TForm1 : public QWidget {
  public:
    // Without a store the window remembers nothing between runs.
    explicit TForm1(QWidget* parent = nullptr, std::unique_ptr<QSettings> store = nullptr);
    ~TForm1() override;

    // Components, in the order of the window's description. The window owns
    // them all (as Qt children).
    TFileDialog* OpenPictureDialog1;
    PanelStyler* AdvPanelStyler1;
    GradientPanel* MainPanel;
    ImageView* Image1;
    ImageView* Image2;
    ToolStrip* W7ToolBar1;
    TrackBar* AdvTrackBar1;
    FormStyler* AdvFormStyler1;
    AppStyler* AdvAppStyler1;
    RoundedEdit* CurvyEdit1;        // "Max. polygon nodes:"
    RoundedEdit* CurvyEdit2;        // "Pixel size (um):"
    QCheckBox* AdvOfficeCheckBox1;  // "Use polygons"
    QCheckBox* AdvOfficeCheckBox2;  // "Invert"
    QLabel* Label1;
    QLabel* Label2;
    QLabel* Label3;
    TFileDialog* SaveDialog1;
    QProgressBar* AdvProgress1;
    GlowButton* AdvGlowButtonOpen;
    GlowButton* AdvGlowButtonSave;
    // The mode choice, in the tool bar between "Save..." and the threshold:
    // "Threshold" (the default), "Floyd-Steinberg", "Bayer 8 × 8" and 2 to
    // 16 grey levels.
    QLabel* Label4;  // "Mode:"
    QComboBox* AdvComboBox1;

    // Own fields.
    bool ImageLoaded = false;     // set by the first successful open, never cleared
    ConversionSettings Settings;  // written only by ReadSettings
    int32_t PreviewWidth = 0;     // the loaded picture's size, set at every rebuild
    int32_t PreviewHeight = 0;

    // Event handlers, in their declared order. Each catches what its body
    // throws and shows it in the error box.
    void AdvGlowButton1aClick();     // "Open..."
    void FormResize();               // lays the two views out in MainPanel
    void AdvTrackBar1Change();       // slider moved: UpdatePreview
    void AdvOfficeCheckBox2Click();  // "Invert" clicked: UpdatePreview
    void AdvComboBox1Change();       // mode chosen: UpdatePreview
    void AdvGlowButton2Click();      // "Save..."
    // Key-down in either edit box: UpdatePreview when `key` is 13 (Enter),
    // whatever the sender and the modifiers; the key is left to the box.
    void CurvyEdit2KeyDown(QObject* sender, uint16_t& key, Qt::KeyboardModifiers shift);
    // A drag over the window: whether a drop of `data` would be taken (one
    // local file, and the window not busy with an open or a save).
    bool FormDragOver(const QMimeData& data) const;
    // A drop on the window: opens the dropped file as "Open..." opens a
    // chosen one.
    void FormDragDrop(const QMimeData& data);
    // The picture named on the command line, once the window shows: opened
    // as "Open..." opens a chosen one.
    void OpenFromCommandLine(const QString& fileName);

    // Operations. These throw; the handlers above catch.
    // Opens a picture file, whichever way it was chosen: the open dialog
    // starts there next time; under the wait cursor the picture is loaded
    // beside the held one and replaces it only when it has been read (a
    // failed open keeps the current picture, preview and "Save..."), is
    // shown fitted, the preview is rebuilt and "Save..." enabled.
    void OpenPicture(const QString& fileName);
    // Reads all five settings from the controls (core ReadSettings), clamping
    // the two numbers and writing them back into their boxes.
    void ReadSettings();
    // ReadSettings, then, once a picture is loaded, rebuilds the preview from
    // it under the chosen mode with the threshold and invert settings: black
    // and white for the threshold and the dithers, the grey shades of the
    // levels (ModePreview).
    void UpdatePreview();
    // The mode the controls choose now, with the threshold and invert of
    // Settings.
    MaskMode ChosenMode() const;
    // The mode of the preview on display, which a save writes.
    const MaskMode& PreviewMode() const { return previewMode_; }
    // Writes the preview as a layout file, showing the progress bar
    // meanwhile: the black pixels of a black-and-white preview on one layer,
    // or for grey levels one layer per level but the brightest (CIF L1,
    // L2, ...; GDSII and OASIS layer 1, datatypes 0, 1, ...), from the same
    // mode kernels as the preview on display. CIF, or GDSII or OASIS when the name's extension says
    // so or, failing that, the save dialog's chosen filter does. GDSII lowers a node budget above
    // 8191 to 8191 and shows it in its box. False when the name has no bytes; throws what
    // ReadSettings and the export throw (a file that cannot be created or written, a picture too
    // large for the pixel size). The bar is hidden again on every way out.
    bool ExportCif(const QString& fileName);

    // The held pictures: the loaded one (shown by Image1) and the preview
    // (shown by Image2 from the first rebuild on).
    const PreviewRaster& Picture() const { return picture_; }
    const PreviewRaster& Preview() const { return preview_; }
    // The file the held picture came from; empty before the first open.
    const QString& PictureFile() const { return pictureFile_; }

    // Gives both views the same zoom (view_zoom.h).
    void SetViewZoom(const ViewZoom& zoom);
    // The views' tool tip for the pointer over `pixel` of the picture.
    QString ViewInfoText(std::optional<QPoint> pixel) const;

  protected:
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

  private:
    // While an open or a save runs: the window only repaints, takes no drop,
    // and its buttons show no mouse-over glow.
    class BusyScope;

    void BuildComponents();
    void BuildShortcuts();
    void RestoreRemembered();
    void PlaceProgressBar();
    void ShowProgress(int32_t position);
    // Lets the window system repaint and lay the window out now, handling no
    // user input, no timers and no sockets: the area under a dialog that
    // just closed is drawn at once, and the bar shows its position.
    void KeepDrawn();
    // The system's window colour as a colour value, for transparent GIF pixels.
    uint32_t WindowColour() const;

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
    QElapsedTimer exportClock_;
};

// The one main window of the running program (null before start-up made it).
extern TForm1* Form1;

// The key code the key-down handler sees for a Qt key: 13 for Return and
// Enter, 9 for Tab, the character code for digits and letters, 0 otherwise.
uint16_t KeyCodeOf(int qtKey);

}  // namespace pixoran
