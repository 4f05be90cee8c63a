#include "main_window.h"

#include <QCloseEvent>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QFileInfo>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QScopeGuard>
#include <QShortcut>

#include "button_pictures.h"
#include "desktop_open.h"
#include "error_box.h"
#include "export_time.h"
#include "picture_info.h"
#include "pixoran/conversion/conversion_job.h"
#include "pixoran/imaging/mask_modes.h"
#include "pixoran/imaging/picture_loader.h"
#include "pixoran/imaging/threshold.h"
#include "pixoran/writers/export_run.h"
#include "pixoran/writers/layout_settings.h"
#include "settings_controls.h"
#include "window_memory.h"

namespace pixoran {

TForm1* Form1 = nullptr;

namespace {

constexpr int kToolBarHeight = 65;
// The most grey levels the mode choice offers (the converter takes any).
constexpr int kWindowGreyLevels = 16;
constexpr int kProgressHeight = 17;

// The window's keys, also named in the buttons' tool tips.
const QKeySequence kOpenKeys(Qt::CTRL | Qt::Key_O);
const QKeySequence kSaveKeys(Qt::CTRL | Qt::Key_S);
const QKeySequence kCloseKeys(Qt::CTRL | Qt::Key_Q);

// The open dialog's filter: nine entries of description and patterns; the
// first, preselected, lists all eight patterns and ends its list with ";".
constexpr const char* kOpenFilter =
    "All (*.gif;*.png;*.jpg;*.jpeg;*.bmp;*.tif;*.tiff;*.ico)"
    "|*.gif;*.png;*.jpg;*.jpeg;*.bmp;*.tif;*.tiff;*.ico;"
    "|GIF Image (*.gif)|*.gif"
    "|Portable Network Graphics (*.png)|*.png"
    "|JPEG Image File (*.jpg)|*.jpg"
    "|JPEG Image File (*.jpeg)|*.jpeg"
    "|Bitmaps (*.bmp)|*.bmp"
    "|TIFF Images (*.tif)|*.tif"
    "|TIFF Images (*.tiff)|*.tiff"
    "|Icons (*.ico)|*.ico";

// Tahoma where installed, else the system's sans serif, 11 pixels high.
QFont WindowFont() {
    const QString tahoma = QStringLiteral("Tahoma");
    QFont font(QFontDatabase::families().contains(tahoma)
                   ? tahoma
                   : QFontDatabase::systemFont(QFontDatabase::GeneralFont).family());
    font.setStyleHint(QFont::SansSerif);
    font.setPixelSize(11);
    return font;
}

std::string FileNameBytes(const QString& fileName) {
    // The file system's own encoding of the name, so any name the dialog
    // returns is created or opened exactly as chosen.
    return QFile::encodeName(fileName).toStdString();
}

// The window's picture, blue, green and red, seen from its red byte.
PictureView RasterView(const PreviewRaster& raster) {
    PictureView view;
    view.width = raster.Width();
    view.height = raster.Height();
    if (raster.Empty()) return view;
    view.data = raster.Data() + 2;
    view.channels = 3;
    view.rowStride = static_cast<ptrdiff_t>(raster.Stride());
    view.pixelStride = 3;
    view.channelStride = -1;
    return view;
}

// The texts ReadSettings sees and rewrites, over the window's controls.
class WindowSettingsControls : public SettingsControls {
  public:
    explicit WindowSettingsControls(TForm1& form) : form_(form) {}
    std::string PixelSizeText() const override { return form_.CurvyEdit2->text().toStdString(); }
    void SetPixelSizeText(const std::string& text) override {
        form_.CurvyEdit2->setText(QString::fromStdString(text));
    }
    std::string MaxNodesText() const override { return form_.CurvyEdit1->text().toStdString(); }
    void SetMaxNodesText(const std::string& text) override {
        form_.CurvyEdit1->setText(QString::fromStdString(text));
    }
    int32_t ThresholdPosition() const override { return form_.AdvTrackBar1->value(); }
    bool InvertChecked() const override { return form_.AdvOfficeCheckBox2->isChecked(); }
    bool UsePolygonsChecked() const override { return form_.AdvOfficeCheckBox1->isChecked(); }

  private:
    TForm1& form_;
};

}  // namespace

void OverrideCursorHost::SetWaitCursor() { QGuiApplication::setOverrideCursor(Qt::WaitCursor); }

void OverrideCursorHost::RestoreCursor() { QGuiApplication::restoreOverrideCursor(); }

uint16_t KeyCodeOf(int qtKey) {
    if (qtKey == Qt::Key_Return || qtKey == Qt::Key_Enter) return 13;
    if (qtKey == Qt::Key_Tab || qtKey == Qt::Key_Backtab) return 9;
    // Qt's codes for digits and capital letters are their character codes.
    if ((qtKey >= Qt::Key_0 && qtKey <= Qt::Key_9) || (qtKey >= Qt::Key_A && qtKey <= Qt::Key_Z))
        return static_cast<uint16_t>(qtKey);
    return 0;
}

class TForm1::BusyScope {
  public:
    explicit BusyScope(TForm1& form) : form_(form), was_(form.busy_) {
        form_.busy_ = true;
        form_.AdvGlowButtonOpen->DropHover();
        form_.AdvGlowButtonSave->DropHover();
    }
    ~BusyScope() { form_.busy_ = was_; }
    BusyScope(const BusyScope&) = delete;
    BusyScope& operator=(const BusyScope&) = delete;

  private:
    TForm1& form_;
    bool was_;
};

TForm1::TForm1(QWidget* parent, std::unique_ptr<QSettings> store)
    : QWidget(parent), store_(std::move(store)) {
    setObjectName(QStringLiteral("Form1"));
    setWindowTitle(QStringLiteral("Pixoran 4.0"));
    setWindowIcon(AppIcon());
    setFont(WindowFont());
    setAcceptDrops(true);
    BuildComponents();
    BuildShortcuts();
    resize(kDesignWidth, 558);
    // The first layout, so the views have their places before the window is
    // shown; every later size change runs it again from resizeEvent.
    W7ToolBar1->setGeometry(0, 0, width(), kToolBarHeight);
    MainPanel->setGeometry(0, kToolBarHeight, width(), height() - kToolBarHeight);
    PlaceProgressBar();
    FormResize();
    RestoreRemembered();
}

void TForm1::RestoreRemembered() {
    if (!store_) return;
    const RememberedWindow remembered = ReadRememberedWindow(*store_);
    OpenPictureDialog1->InitialDir = remembered.openFolder;
    saveFolder_ = remembered.saveFolder;
    // Qt moves a place on a screen that is no longer there onto one that is;
    // the resize that follows lays the views out as any other.
    if (!remembered.geometry.isEmpty()) restoreGeometry(remembered.geometry);
}

TForm1::~TForm1() {
    if (Form1 == this) Form1 = nullptr;
}

void TForm1::BuildComponents() {
    AdvAppStyler1 = new AppStyler(this);
    AdvAppStyler1->setObjectName(QStringLiteral("AdvAppStyler1"));
    AdvFormStyler1 = new FormStyler(this);
    AdvFormStyler1->setObjectName(QStringLiteral("AdvFormStyler1"));
    AdvPanelStyler1 = new PanelStyler(this);
    AdvPanelStyler1->setObjectName(QStringLiteral("AdvPanelStyler1"));
    AdvFormStyler1->Apply(*this, *AdvAppStyler1);
    const Theme& theme = AdvAppStyler1->theme;

    OpenPictureDialog1 = new TFileDialog(TFileDialog::Kind::Open, this);
    OpenPictureDialog1->setObjectName(QStringLiteral("OpenPictureDialog1"));
    OpenPictureDialog1->Filter = QString::fromLatin1(kOpenFilter);
    ThumbnailOptions preview;
    preview.windowColour = WindowColour();
    OpenPictureDialog1->Preview = preview;

    SaveDialog1 = new TFileDialog(TFileDialog::Kind::Save, this);
    SaveDialog1->setObjectName(QStringLiteral("SaveDialog1"));
    SaveDialog1->Title = QStringLiteral("Save as...");
    SaveDialog1->Filter = QStringLiteral(
        "CIF files (*.cif)|*.cif|GDSII files (*.gds)|*.gds;*.gds2;*.gdsii|"
        "OASIS files (*.oas)|*.oas;*.oasis");
    SaveDialog1->DefaultExt = QStringLiteral("cif");

    // The image panel and its children.
    MainPanel = new GradientPanel(*AdvPanelStyler1, this);
    MainPanel->setObjectName(QStringLiteral("MainPanel"));
    Image1 = new ImageView(MainPanel);
    Image1->setObjectName(QStringLiteral("Image1"));
    Image2 = new ImageView(MainPanel);
    Image2->setObjectName(QStringLiteral("Image2"));
    AdvProgress1 = new QProgressBar(MainPanel);
    AdvProgress1->setObjectName(QStringLiteral("AdvProgress1"));
    AdvProgress1->setRange(0, 100);
    AdvProgress1->setTextVisible(false);
    AdvProgress1->hide();

    // The tool bar and its children, placed for the design width.
    W7ToolBar1 = new ToolStrip(theme, this);
    W7ToolBar1->setObjectName(QStringLiteral("W7ToolBar1"));
    W7ToolBar1->setGeometry(0, 0, kDesignWidth, kToolBarHeight);

    const qreal ratio = devicePixelRatioF();
    AdvGlowButtonOpen = new GlowButton(QStringLiteral("Open..."), theme, W7ToolBar1);
    AdvGlowButtonOpen->setObjectName(QStringLiteral("AdvGlowButtonOpen"));
    AdvGlowButtonOpen->setGeometry(19, 6, 121, 53);
    AdvGlowButtonOpen->setToolTip(QStringLiteral("Open bitmap"));
    AdvGlowButtonOpen->SetPictures(OpenFolderPicture(PictureState::Normal, ratio),
                                   OpenFolderPicture(PictureState::Hover, ratio),
                                   OpenFolderPicture(PictureState::Disabled, ratio));

    AdvGlowButtonSave = new GlowButton(QStringLiteral("Save..."), theme, W7ToolBar1);
    AdvGlowButtonSave->setObjectName(QStringLiteral("AdvGlowButtonSave"));
    AdvGlowButtonSave->setGeometry(163, 6, 121, 53);
    AdvGlowButtonSave->setToolTip(QStringLiteral("Save as CIF file"));
    AdvGlowButtonSave->SetPictures(FloppyPicture(PictureState::Normal, ratio),
                                   FloppyPicture(PictureState::Hover, ratio),
                                   FloppyPicture(PictureState::Disabled, ratio));
    AdvGlowButtonSave->setEnabled(false);

    // The free space between "Save..." (to 284) and the threshold (from
    // 424 at the design width); anchored left with the buttons.
    Label4 = new QLabel(QStringLiteral("Mode:"), W7ToolBar1);
    Label4->setObjectName(QStringLiteral("Label4"));
    Label4->move(298, 14);
    AdvComboBox1 = new QComboBox(W7ToolBar1);
    AdvComboBox1->setObjectName(QStringLiteral("AdvComboBox1"));
    AdvComboBox1->setGeometry(298, 35, 114, 24);
    AdvComboBox1->addItem(QStringLiteral("Threshold"));
    AdvComboBox1->addItem(QStringLiteral("Floyd-Steinberg"));
    AdvComboBox1->addItem(QStringLiteral("Bayer 8 × 8"));
    for (int levels = 2; levels <= kWindowGreyLevels; ++levels)
        AdvComboBox1->addItem(QStringLiteral("%1 grey levels").arg(levels));
    AdvComboBox1->setCurrentIndex(0);
    AdvComboBox1->setToolTip(QStringLiteral(
        "How the picture becomes mask layers: a threshold, a dither, or one layer per grey level"));

    Label3 = new QLabel(QStringLiteral("Threshold level:"), W7ToolBar1);
    Label3->setObjectName(QStringLiteral("Label3"));
    Label3->move(424, 14);

    AdvTrackBar1 = new TrackBar(W7ToolBar1);
    AdvTrackBar1->setObjectName(QStringLiteral("AdvTrackBar1"));
    AdvTrackBar1->setGeometry(424, 33, 150, 26);
    AdvTrackBar1->setRange(0, 255);
    AdvTrackBar1->setSingleStep(1);
    AdvTrackBar1->setPageStep(32);
    AdvTrackBar1->setValue(127);

    AdvOfficeCheckBox2 = new QCheckBox(QStringLiteral("Invert"), W7ToolBar1);
    AdvOfficeCheckBox2->setObjectName(QStringLiteral("AdvOfficeCheckBox2"));
    AdvOfficeCheckBox2->setGeometry(610, 10, 120, 20);
    AdvOfficeCheckBox1 = new QCheckBox(QStringLiteral("Use polygons"), W7ToolBar1);
    AdvOfficeCheckBox1->setObjectName(QStringLiteral("AdvOfficeCheckBox1"));
    AdvOfficeCheckBox1->setGeometry(610, 39, 120, 20);

    Label1 = new QLabel(QStringLiteral("Pixel size (um):"), W7ToolBar1);
    Label1->setObjectName(QStringLiteral("Label1"));
    Label1->move(736, 14);
    CurvyEdit2 = new RoundedEdit(QStringLiteral("10"), theme, W7ToolBar1);
    CurvyEdit2->setObjectName(QStringLiteral("CurvyEdit2"));
    CurvyEdit2->setGeometry(736, 35, 100, 24);

    Label2 = new QLabel(QStringLiteral("Max. polygon nodes:"), W7ToolBar1);
    Label2->setObjectName(QStringLiteral("Label2"));
    Label2->move(872, 14);
    CurvyEdit1 = new RoundedEdit(QStringLiteral("200"), theme, W7ToolBar1);
    CurvyEdit1->setObjectName(QStringLiteral("CurvyEdit1"));
    CurvyEdit1->setGeometry(872, 35, 100, 24);

    for (QLabel* label : {Label1, Label2, Label3, Label4}) label->adjustSize();
    for (QWidget* widget : std::initializer_list<QWidget*>{Label3, AdvTrackBar1, AdvOfficeCheckBox2,
                                                           AdvOfficeCheckBox1, Label1, CurvyEdit2,
                                                           Label2, CurvyEdit1})
        W7ToolBar1->AnchorRight(widget);

    // Wiring. The slider's handler is attached only now that its position is
    // set, so building the window runs no handler and makes no preview.
    connect(AdvGlowButtonOpen, &QAbstractButton::clicked, this, &TForm1::AdvGlowButton1aClick);
    connect(AdvGlowButtonSave, &QAbstractButton::clicked, this, &TForm1::AdvGlowButton2Click);
    connect(AdvTrackBar1, &QAbstractSlider::valueChanged, this, &TForm1::AdvTrackBar1Change);
    connect(AdvOfficeCheckBox2, &QAbstractButton::clicked, this, &TForm1::AdvOfficeCheckBox2Click);
    connect(AdvComboBox1, &QComboBox::currentIndexChanged, this, &TForm1::AdvComboBox1Change);
    // "Use polygons" and the edit boxes' text changes have no handler: their
    // values are taken at the next ReadSettings.
    CurvyEdit1->installEventFilter(this);
    CurvyEdit2->installEventFilter(this);

    // Both views zoom and move together, and tell about the pixel under the
    // pointer.
    for (ImageView* view : {Image1, Image2}) {
        view->ZoomChanged = [this](const ViewZoom& zoom) { SetViewZoom(zoom); };
        view->InfoText = [this](std::optional<QPoint> pixel) { return ViewInfoText(pixel); };
    }
}

void TForm1::BuildShortcuts() {
    // A click of the button itself, so a disabled "Save..." ignores its key
    // as it ignores the mouse.
    auto* open = new QShortcut(kOpenKeys, this);
    connect(open, &QShortcut::activated, AdvGlowButtonOpen, &QAbstractButton::click);
    auto* save = new QShortcut(kSaveKeys, this);
    connect(save, &QShortcut::activated, AdvGlowButtonSave, &QAbstractButton::click);
    auto* quit = new QShortcut(kCloseKeys, this);
    connect(quit, &QShortcut::activated, this, &QWidget::close);
    AdvGlowButtonOpen->SetShortcutHint(kOpenKeys);
    AdvGlowButtonSave->SetShortcutHint(kSaveKeys);
}

void TForm1::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // The window's own alignment first (tool bar on top, panel filling the
    // rest, progress bar along the panel's bottom), then the views.
    W7ToolBar1->setGeometry(0, 0, width(), kToolBarHeight);
    MainPanel->setGeometry(0, kToolBarHeight, width(), std::max(0, height() - kToolBarHeight));
    PlaceProgressBar();
    FormResize();
}

void TForm1::PlaceProgressBar() {
    AdvProgress1->setGeometry(0, MainPanel->height() - kProgressHeight, MainPanel->width(),
                              kProgressHeight);
}

bool TForm1::eventFilter(QObject* watched, QEvent* event) {
    if ((watched == CurvyEdit1 || watched == CurvyEdit2) && event->type() == QEvent::KeyPress) {
        const auto* keyEvent = static_cast<QKeyEvent*>(event);
        uint16_t key = KeyCodeOf(keyEvent->key());
        CurvyEdit2KeyDown(watched, key, keyEvent->modifiers());
    }
    // A picture file dropped on an edit box opens, as anywhere on the window;
    // any other drop (a text) is the box's own.
    if (watched == CurvyEdit1 || watched == CurvyEdit2) {
        switch (event->type()) {
            case QEvent::DragEnter:
            case QEvent::DragMove: {
                auto* drag = static_cast<QDragMoveEvent*>(event);
                if (drag->mimeData() != nullptr && DroppedPictureFile(*drag->mimeData())) {
                    if (FormDragOver(*drag->mimeData()))
                        drag->acceptProposedAction();
                    else
                        drag->ignore();
                    return true;
                }
                break;
            }
            case QEvent::Drop: {
                auto* drop = static_cast<QDropEvent*>(event);
                if (drop->mimeData() != nullptr && DroppedPictureFile(*drop->mimeData())) {
                    dropEvent(drop);
                    return true;
                }
                break;
            }
            default:
                break;
        }
    }
    // Never consumed: the box goes on with its own handling of the key.
    return QWidget::eventFilter(watched, event);
}

void TForm1::closeEvent(QCloseEvent* event) {
    if (store_) RememberGeometry(*store_, saveGeometry());
    QWidget::closeEvent(event);
}

void TForm1::dragEnterEvent(QDragEnterEvent* event) {
    if (event->mimeData() != nullptr && FormDragOver(*event->mimeData()))
        event->acceptProposedAction();
    else
        event->ignore();
}

void TForm1::dragMoveEvent(QDragMoveEvent* event) {
    if (event->mimeData() != nullptr && FormDragOver(*event->mimeData()))
        event->acceptProposedAction();
    else
        event->ignore();
}

void TForm1::dropEvent(QDropEvent* event) {
    if (event->mimeData() == nullptr || !FormDragOver(*event->mimeData())) {
        event->ignore();
        return;
    }
    event->acceptProposedAction();
    FormDragDrop(*event->mimeData());
}

// --- Handlers ----------------------------------------------------------------

void TForm1::AdvGlowButton1aClick() {
    RunGuarded([this] {
        if (!OpenPictureDialog1->Execute(this)) return;
        OpenPicture(OpenPictureDialog1->FileName);
    });
}

bool TForm1::FormDragOver(const QMimeData& data) const {
    // Busy, the window repaints but must not start a second operation: a
    // drop would replace the picture an export is reading.
    return !busy_ && DroppedPictureFile(data).has_value();
}

void TForm1::FormDragDrop(const QMimeData& data) {
    RunGuarded([&] {
        const std::optional<QString> file = DroppedPictureFile(data);
        if (!file || busy_) return;
        OpenPicture(*file);
    });
}

void TForm1::OpenFromCommandLine(const QString& fileName) {
    RunGuarded([&] { OpenPicture(fileName); });
}

void TForm1::FormResize() {
    RunGuarded([this] {
        const ViewPlaces places = LayoutViews(MainPanel->width(), MainPanel->height());
        // Qt takes negative sizes as empty: the views then show nothing.
        Image1->setGeometry(places.left1, places.top, places.width, places.height);
        Image2->setGeometry(places.left2, places.top, places.width, places.height);
    });
}

void TForm1::AdvTrackBar1Change() {
    RunGuarded([this] { UpdatePreview(); });
}

void TForm1::AdvOfficeCheckBox2Click() {
    RunGuarded([this] { UpdatePreview(); });
}

void TForm1::AdvComboBox1Change() {
    RunGuarded([this] { UpdatePreview(); });
}

void TForm1::AdvGlowButton2Click() {
    RunGuarded([this] {
        if (!ImageLoaded) return;
        // The first save of a picture starts beside it, under its name with
        // the format's extension; a later save of the same picture starts
        // with the name chosen last.
        if (savedPicture_ != pictureFile_ || SaveDialog1->FileName.isEmpty())
            SaveDialog1->FileName = InitialSaveName(
                pictureFile_, FilterExtension(SaveDialog1->Filter, SaveDialog1->FilterIndex),
                saveFolder_);
        if (!SaveDialog1->Execute(this)) return;
        savedPicture_ = pictureFile_;
        saveFolder_ = QFileInfo(SaveDialog1->FileName).absolutePath();
        if (store_) RememberSaveFolder(*store_, saveFolder_);
        TWaitCursor wait(cursorHost_);
        ExportCif(SaveDialog1->FileName);
    });
}

void TForm1::CurvyEdit2KeyDown(QObject* /*sender*/, uint16_t& key,
                               Qt::KeyboardModifiers /*shift*/) {
    RunGuarded([&] {
        if (key == 13) UpdatePreview();
    });
}

// --- Operations --------------------------------------------------------------

void TForm1::OpenPicture(const QString& fileName) {
    // The open dialog starts next time where this file is, however it came.
    OpenPictureDialog1->FileName = fileName;
    if (store_) RememberOpenFolder(*store_, QFileInfo(fileName).absolutePath());
    const BusyScope busy(*this);
    TWaitCursor wait(cursorHost_);
    // The area under a dialog that just closed is drawn before the load.
    KeepDrawn();
    // Loaded beside the held picture, which is replaced only once the new
    // one has been read: a failed open leaves the user's work as it was.
    LoadOptions load;
    load.windowColour = WindowColour();
    PreviewRaster loaded = LoadPicture(FileNameBytes(fileName), load);
    picture_ = std::move(loaded);
    pictureFile_ = fileName;
    Image1->SetPicture(&picture_);
    SetViewZoom({});  // a new picture is shown whole
    ImageLoaded = true;
    // Shown at once, so the picture is visible while the preview is built.
    Image1->repaint();
    KeepDrawn();
    UpdatePreview();
    AdvGlowButtonSave->setEnabled(true);
}

void TForm1::SetViewZoom(const ViewZoom& zoom) {
    Image1->SetZoom(zoom);
    Image2->SetZoom(zoom);
}

QString TForm1::ViewInfoText(std::optional<QPoint> pixel) const {
    if (!ImageLoaded || picture_.Empty()) return {};
    std::optional<PixelReading> reading;
    if (pixel && pixel->x() < picture_.Width() && pixel->y() < picture_.Height())
        // Only a black-and-white preview tells black from white; grey levels
        // show shades.
        reading = ReadPixel(
            picture_,
            Image2->Picture() != nullptr && IsSingleMask(previewMode_) ? &preview_ : nullptr,
            *pixel);
    // The pixel size a save would use now, also when not yet confirmed with
    // Enter.
    const int32_t pixelSize =
        PixelSizeOfText(CurvyEdit2->text().toStdString(), Settings.PixelSizeUm);
    return PictureInfoText(QSize(picture_.Width(), picture_.Height()), pixelSize, reading);
}

void TForm1::KeepDrawn() {
    // Queued input waits until the operation has ended, as if none had come
    // meanwhile; timers wait too, so nothing of ours runs in between.
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents |
                                    QEventLoop::ExcludeSocketNotifiers |
                                    QEventLoop::X11ExcludeTimers);
}

void TForm1::ReadSettings() {
    WindowSettingsControls controls(*this);
    pixoran::ReadSettings(controls, Settings);
}

void TForm1::UpdatePreview() {
    ReadSettings();
    if (!ImageLoaded) return;
    PreviewWidth = picture_.Width();
    PreviewHeight = picture_.Height();
    // Image2 shows whatever the pass leaves, also when it fails half-way.
    const auto shown = qScopeGuard([this] { Image2->SetPicture(&preview_); });
    previewMode_ = ChosenMode();
    ModePreview(picture_, previewMode_, preview_);
}

MaskMode TForm1::ChosenMode() const {
    MaskMode mode;
    mode.threshold = Settings.ThresholdLevel;
    mode.invert = Settings.Invert;
    const int choice = AdvComboBox1->currentIndex();
    if (choice == 1) {
        mode.kind = MaskModeKind::FloydSteinberg;
    } else if (choice == 2) {
        mode.kind = MaskModeKind::Bayer;
        mode.bayerSize = 8;
    } else if (choice >= 3) {
        mode.kind = MaskModeKind::GreyLevels;
        mode.levels = choice - 1;
    }
    return mode;
}

bool TForm1::ExportCif(const QString& fileName) {
    const BusyScope busy(*this);
    exportClock_.start();
    AdvProgress1->raise();
    AdvProgress1->show();
    AdvProgress1->setValue(0);
    AdvProgress1->repaint();
    // The area under the closed save dialog, and the buttons without their
    // glow, are drawn before the first row is written.
    KeepDrawn();
    const auto hide = qScopeGuard([this] {
        AdvProgress1->hide();
        AdvProgress1->setTextVisible(false);
        AdvProgress1->resetFormat();
    });
    ReadSettings();
    const std::string name = FileNameBytes(fileName);
    if (name.empty()) return false;
    // The typed extension decides; a name without a known one takes the
    // format of the filter chosen in the dialog (1: CIF, 2: GDSII, 3: OASIS).
    ConversionJob job;
    if (const std::optional<LayoutFormat> byName = FormatFromFileName(name))
        job.layout.format = *byName;
    else if (SaveDialog1->FilterIndex == 2)
        job.layout.format = LayoutFormat::Gdsii;
    else if (SaveDialog1->FilterIndex == 3)
        job.layout.format = LayoutFormat::Oasis;
    job.layout.cellName = CellNameFromFileName(FileNameBytes(pictureFile_));
    const int32_t budget = NodeBudgetFor(job.layout.format, Settings.MaxPolygonNodes);
    if (Settings.UsePolygons && budget != Settings.MaxPolygonNodes) {
        Settings.MaxPolygonNodes = budget;
        CurvyEdit1->setText(QString::fromStdString(IntToStr(budget)));
    }
    // The file holds exactly what is on display: the picture through the
    // preview's own mode.
    job.source = JobSource::Picture;
    job.pixels = RasterView(picture_);
    job.mode = previewMode_;
    job.geometry = GeometryOf(Settings);
    job.maxNodesText = IntToStr(Settings.MaxPolygonNodes);
    job.pixelSizeText = IntToStr(Settings.PixelSizeUm);
    job.layout.layers =
        LevelLayers(job.layout.format, LayoutLayer{}, ModeLayerCount(previewMode_), false);
    job.output = name;
    RunJob(job, [this](int32_t position) {
        ShowProgress(position);
        return true;
    });
    return true;
}

void TForm1::ShowProgress(int32_t position) {
    AdvProgress1->setValue(position);
    // A long save tells how long it has run and how long the rest will take.
    const QString time = ExportTimeText(exportClock_.elapsed(), position);
    if (!time.isEmpty()) {
        AdvProgress1->setFormat(time);
        AdvProgress1->setTextVisible(true);
    }
    // Drawn now: no input is handled during the export, so the bar would
    // otherwise show its new position only when the export has ended.
    AdvProgress1->repaint();
    KeepDrawn();
}

uint32_t TForm1::WindowColour() const {
    const QColor colour = palette().color(QPalette::Base);
    return Rgb(static_cast<uint8_t>(colour.red()), static_cast<uint8_t>(colour.green()),
               static_cast<uint8_t>(colour.blue()));
}

}  // namespace pixoran
