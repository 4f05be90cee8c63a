#include "main_window.h"

#include <QAction>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QFileInfo>
#include <QFontDatabase>
#include <QFutureWatcher>
#include <QGridLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScopeGuard>
#include <QVBoxLayout>
#include <QtConcurrent/QtConcurrentRun>

#include "button_pictures.h"
#include "desktop_open.h"
#include "error_box.h"
#include "export_options_dialog.h"
#include "export_time.h"
#include "image_view.h"
#include "picture_info.h"
#include "pixoran/conversion/conversion_job.h"
#include "pixoran/conversion/job_options.h"
#include "pixoran/imaging/mask_modes.h"
#include "pixoran/imaging/picture_loader.h"
#include "pixoran/imaging/threshold.h"
#include "pixoran/writers/export_run.h"
#include "pixoran/writers/layout_settings.h"
#include "settings_controls.h"
#include "tool_controls.h"
#include "window_memory.h"

namespace pixoran {

namespace {

// The window's size at its first start; the controls and views take their
// places from the layouts below.
constexpr QSize kStartSize(1006, 558);
constexpr int kToolStripHeight = 65;
constexpr int kProgressHeight = 17;
// The least room between two columns of the tool strip.
constexpr int kColumnGap = 6;
// The least height of the image panel, for a window at its minimum size.
constexpr int kMinimumPanelHeight = 120;
// From about a tenth of a second's rebuild up, the preview is built on a
// worker so that the slider and the boxes never wait for it.
constexpr int64_t kPreviewWorkerPixels = 4'000'000;

// Thrown through the reader by the open's progress once Cancel was asked for.
struct OpenCancelled {};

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
    WindowSettingsControls(QLineEdit& pixelSize, QLineEdit& maxNodes, const QSlider& threshold,
                           const QCheckBox& invert, const QCheckBox& polygons)
        : pixelSize_(pixelSize),
          maxNodes_(maxNodes),
          threshold_(threshold),
          invert_(invert),
          polygons_(polygons) {}
    std::string PixelSizeText() const override { return pixelSize_.text().toStdString(); }
    void SetPixelSizeText(const std::string& text) override {
        pixelSize_.setText(QString::fromStdString(text));
    }
    std::string MaxNodesText() const override { return maxNodes_.text().toStdString(); }
    void SetMaxNodesText(const std::string& text) override {
        maxNodes_.setText(QString::fromStdString(text));
    }
    int32_t ThresholdPosition() const override { return threshold_.value(); }
    bool InvertChecked() const override { return invert_.isChecked(); }
    bool UsePolygonsChecked() const override { return polygons_.isChecked(); }

  private:
    QLineEdit& pixelSize_;
    QLineEdit& maxNodes_;
    const QSlider& threshold_;
    const QCheckBox& invert_;
    const QCheckBox& polygons_;
};

// A caption above its control, both at the left of a column `width` wide:
// the column's room right of the control keeps its neighbours at their
// distance and lets a long caption run on; in a narrow window the room
// shrinks to kColumnGap, never less, so no control covers another. `captionTop` is the caption's
// distance from the strip's top, `captionHeight` the room it takes above the
// control.
QLayout* CaptionedColumn(QLabel* caption, QWidget* control, int width, int captionTop,
                         int captionHeight) {
    auto* column = new QVBoxLayout;
    column->setSpacing(0);
    caption->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    caption->setFixedHeight(captionHeight);
    // The caption's width is the column's, whatever its text.
    caption->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    caption->setBuddy(control);
    column->addWidget(caption);
    column->addWidget(control, 0, Qt::AlignLeft);
    column->addStretch();
    column->setContentsMargins(0, captionTop, kColumnGap, 0);
    column->addSpacerItem(
        new QSpacerItem(width - kColumnGap, 0, QSizePolicy::Preferred, QSizePolicy::Fixed));
    // The whole caption shows also at the window's smallest.
    column->addSpacerItem(
        new QSpacerItem(caption->sizeHint().width(), 0, QSizePolicy::Minimum, QSizePolicy::Fixed));
    return column;
}

}  // namespace

// What the open's worker hands the window: the picture read, or why not.
struct MainWindow::OpenedPicture {
    QString fileName;
    PreviewRaster picture;
    std::exception_ptr error;
    bool cancelled = false;
};

MainWindow::MainWindow(std::unique_ptr<QSettings> store, QWidget* parent)
    : QMainWindow(parent), previewWorkerPixels_(kPreviewWorkerPixels), store_(std::move(store)) {
    setWindowTitle(tr("Pixoran 4.0"));
    setWindowIcon(AppIcon());
    setFont(WindowFont());
    ApplyTheme(*this, AppTheme());
    setAcceptDrops(true);

    openDialog_ = new FileDialog(FileDialog::Kind::Open, this);
    // Nine entries of description and patterns; the first, preselected,
    // lists all eight patterns and ends its list with ";".
    openDialog_->Filter =
        tr("All (*.gif;*.png;*.jpg;*.jpeg;*.bmp;*.tif;*.tiff;*.ico)"
           "|*.gif;*.png;*.jpg;*.jpeg;*.bmp;*.tif;*.tiff;*.ico;"
           "|GIF Image (*.gif)|*.gif"
           "|Portable Network Graphics (*.png)|*.png"
           "|JPEG Image File (*.jpg)|*.jpg"
           "|JPEG Image File (*.jpeg)|*.jpeg"
           "|Bitmaps (*.bmp)|*.bmp"
           "|TIFF Images (*.tif)|*.tif"
           "|TIFF Images (*.tiff)|*.tiff"
           "|Icons (*.ico)|*.ico");
    ThumbnailOptions thumbnails;
    thumbnails.windowColour = windowColour();
    openDialog_->Preview = thumbnails;

    saveDialog_ = new FileDialog(FileDialog::Kind::Save, this);
    saveDialog_->Title = tr("Save as...");
    saveDialog_->Filter =
        tr("CIF files (*.cif)|*.cif|GDSII files (*.gds)|*.gds;*.gds2;*.gdsii|"
           "OASIS files (*.oas)|*.oas;*.oasis");
    saveDialog_->DefaultExt = QStringLiteral("cif");

    createActions();
    auto* central = new QWidget(this);
    auto* rows = new QVBoxLayout(central);
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(0);
    QWidget* strip = createToolStrip();
    rows->addWidget(strip);
    rows->addWidget(createPanel(), 1);
    setCentralWidget(central);
    // The window shrinks only as far as the strip's controls and a panel
    // with room for its views fit; the strip's columns give up their spare
    // room first.
    setMinimumSize(strip->minimumSizeHint().width(), kToolStripHeight + kMinimumPanelHeight);

    exportOptions_ = new ExportOptionsControl(
        *this,
        {modeCombo_, thresholdSlider_, invertCheck_, polygonsCheck_, pixelSizeEdit_, maxNodesEdit_},
        store_.get());
    exportOptions_->Changed = [this] { updatePreview(); };
    exportOptions_->LikelyFormat = [this] { return filterFormat(); };
    exportOptions_->PictureColours = [this] { return FrequentColours(picture_, 16); };
    // The options open from the keyboard and from the strip's and "Save..."'s
    // context menu; the strip itself keeps its controls.
    for (QWidget* owner : std::initializer_list<QWidget*>{strip, saveButton_}) {
        owner->addAction(exportOptions_->action());
        owner->setContextMenuPolicy(Qt::ActionsContextMenu);
    }

    resize(kStartSize);
    restoreRemembered();
}

MainWindow::~MainWindow() {
    // The workers report to this window and read its pictures: they end
    // before the window does.
    cancel();
    work_.waitForFinished();
    settlePreview(false);
}

void MainWindow::createActions() {
    openAction_ = new QAction(tr("Open..."), this);
    openAction_->setShortcuts(QKeySequence::Open);
    openAction_->setToolTip(tr("Open bitmap"));
    connect(openAction_, &QAction::triggered, this, &MainWindow::openPicture);
    addAction(openAction_);

    saveAction_ = new QAction(tr("Save..."), this);
    saveAction_->setShortcuts(QKeySequence::Save);
    saveAction_->setToolTip(tr("Save as CIF, GDSII or OASIS file"));
    // A disabled action ignores its key as its button ignores the mouse.
    saveAction_->setEnabled(false);
    connect(saveAction_, &QAction::triggered, this, &MainWindow::savePicture);
    addAction(saveAction_);

    quitAction_ = new QAction(tr("Quit"), this);
    quitAction_->setShortcuts(QKeySequence::Quit);
    // Platforms whose key scheme names no key for quitting get the usual one.
    if (quitAction_->shortcuts().isEmpty()) quitAction_->setShortcut(Qt::CTRL | Qt::Key_Q);
    connect(quitAction_, &QAction::triggered, this, &QWidget::close);
    addAction(quitAction_);

    cancelAction_ = new QAction(tr("Cancel"), this);
    cancelAction_->setShortcuts(QKeySequence::Cancel);
    cancelAction_->setToolTip(tr("Stop opening or saving; a stopped save writes no file"));
    cancelAction_->setEnabled(false);
    connect(cancelAction_, &QAction::triggered, this, &MainWindow::cancel);
    addAction(cancelAction_);

    // The buttons show the actions' own texts; a button's caption would
    // otherwise lose its "...".
    for (QAction* action : {openAction_, saveAction_}) action->setIconText(action->text());
}

QWidget* MainWindow::createToolStrip() {
    const Theme& theme = AppTheme();
    auto* strip = new ToolStrip(theme, this);
    strip->setFixedHeight(kToolStripHeight);

    const qreal ratio = devicePixelRatioF();
    openButton_ = new GlowButton(theme, strip);
    openButton_->setDefaultAction(openAction_);
    openButton_->SetPictures(OpenFolderPicture(PictureState::Normal, ratio),
                             OpenFolderPicture(PictureState::Hover, ratio),
                             OpenFolderPicture(PictureState::Disabled, ratio));
    saveButton_ = new GlowButton(theme, strip);
    saveButton_->setDefaultAction(saveAction_);
    saveButton_->SetPictures(FloppyPicture(PictureState::Normal, ratio),
                             FloppyPicture(PictureState::Hover, ratio),
                             FloppyPicture(PictureState::Disabled, ratio));
    for (GlowButton* button : {openButton_, saveButton_}) button->setFixedSize(121, 53);

    modeCombo_ = new QComboBox(strip);
    modeCombo_->addItem(tr("Threshold"));
    modeCombo_->addItem(tr("Floyd-Steinberg"));
    modeCombo_->addItem(tr("Bayer 8 × 8"));
    for (int levels = 2; levels <= kModeBoxGreyLevels; ++levels)
        modeCombo_->addItem(tr("%1 grey levels").arg(levels));
    modeCombo_->setToolTip(
        tr("How the picture becomes mask layers: a threshold, a dither, or one layer per grey "
           "level; every mode and export option: Export options (Ctrl+E, or a right click on "
           "the tool strip)"));
    modeCombo_->setFixedSize(114, 24);

    thresholdSlider_ = new TrackBar(strip);
    thresholdSlider_->setRange(0, 255);
    thresholdSlider_->setSingleStep(1);
    thresholdSlider_->setPageStep(32);
    thresholdSlider_->setValue(127);
    thresholdSlider_->setFixedSize(150, 26);

    invertCheck_ = new QCheckBox(tr("Invert"), strip);
    polygonsCheck_ = new QCheckBox(tr("Use polygons"), strip);
    for (QCheckBox* check : {invertCheck_, polygonsCheck_}) check->setFixedSize(120, 20);

    pixelSizeEdit_ = new RoundedEdit(QStringLiteral("10"), theme, strip);
    maxNodesEdit_ = new RoundedEdit(QStringLiteral("200"), theme, strip);
    for (QLineEdit* edit : {pixelSizeEdit_, maxNodesEdit_}) edit->setFixedSize(100, 24);

    // Left, the two buttons and the mode; right, the threshold, the two boxes
    // to tick and the two numbers, keeping their distance from the right edge
    // as the window widens. Each column holds its control and the room to
    // its right neighbour.
    auto* buttons = new QHBoxLayout;
    buttons->setContentsMargins(0, 6, 0, 6);
    buttons->setSpacing(0);
    buttons->addWidget(openButton_);
    buttons->addSpacing(23);
    buttons->addWidget(saveButton_);
    buttons->addSpacing(14);

    auto* checks = new QVBoxLayout;
    checks->setSpacing(9);
    checks->addWidget(invertCheck_);
    checks->addWidget(polygonsCheck_);
    checks->addStretch();
    checks->setContentsMargins(0, 10, kColumnGap, 0);
    checks->addSpacerItem(
        new QSpacerItem(126 - kColumnGap, 0, QSizePolicy::Preferred, QSizePolicy::Fixed));

    auto* row = new QHBoxLayout(strip);
    row->setContentsMargins(19, 0, 0, 0);
    row->setSpacing(0);
    row->addLayout(buttons);
    row->addLayout(CaptionedColumn(new QLabel(tr("Mode:"), strip), modeCombo_, 114, 14, 21));
    row->addStretch(1);
    row->addLayout(
        CaptionedColumn(new QLabel(tr("Threshold level:"), strip), thresholdSlider_, 186, 14, 19));
    row->addLayout(checks);
    row->addLayout(
        CaptionedColumn(new QLabel(tr("Pixel size (um):"), strip), pixelSizeEdit_, 136, 14, 21));
    row->addLayout(
        CaptionedColumn(new QLabel(tr("Max. polygon nodes:"), strip), maxNodesEdit_, 134, 14, 21));

    // Wiring, once the slider's position is set, so building the window
    // makes no preview. "Use polygons" and typing in the boxes start nothing:
    // their values are taken at the next refresh or save.
    // The slider tells its value in its tool tip, as it has no scale.
    const auto showThreshold = [this](int value) {
        thresholdSlider_->setToolTip(tr("Threshold level: %1").arg(value));
    };
    showThreshold(thresholdSlider_->value());
    connect(thresholdSlider_, &QAbstractSlider::valueChanged, this, showThreshold);
    connect(thresholdSlider_, &QAbstractSlider::valueChanged, this, &MainWindow::updatePreview);
    connect(invertCheck_, &QAbstractButton::clicked, this, &MainWindow::updatePreview);
    connect(modeCombo_, &QComboBox::currentIndexChanged, this, &MainWindow::updatePreview);
    for (QLineEdit* edit : {pixelSizeEdit_, maxNodesEdit_}) {
        connect(edit, &QLineEdit::returnPressed, this, &MainWindow::updatePreview);
        // A picture file dropped on a box opens, as anywhere on the window.
        edit->installEventFilter(this);
    }
    return strip;
}

QWidget* MainWindow::createPanel() {
    auto* panel = new GradientPanel(AppTheme(), this);
    panel->setMinimumSize(1, 1);
    pictureView_ = new ImageView(panel);
    previewView_ = new ImageView(panel);
    // The bar of a save, with its Cancel button at the right end.
    progressRow_ = new QWidget(panel);
    progressRow_->setFixedHeight(kProgressHeight);
    progressBar_ = new QProgressBar(progressRow_);
    progressBar_->setRange(0, 100);
    progressBar_->setTextVisible(false);
    auto* cancelButton = new QPushButton(tr("Cancel"), progressRow_);
    cancelButton->setFixedHeight(kProgressHeight);
    cancelButton->setToolTip(cancelAction_->toolTip());
    connect(cancelButton, &QPushButton::clicked, cancelAction_, &QAction::trigger);
    auto* progressLayout = new QHBoxLayout(progressRow_);
    progressLayout->setContentsMargins(0, 0, 0, 0);
    progressLayout->setSpacing(0);
    progressLayout->addWidget(progressBar_, 1);
    progressLayout->addWidget(cancelButton);
    // Placed while hidden, so it shows at once in its place.
    QSizePolicy rowPolicy = progressRow_->sizePolicy();
    rowPolicy.setRetainSizeWhenHidden(true);
    progressRow_->setSizePolicy(rowPolicy);
    progressRow_->hide();

    auto* views = new QHBoxLayout;
    views->setContentsMargins(8, 8, 8, 8);
    views->setSpacing(8);
    views->addWidget(pictureView_);
    views->addWidget(previewView_);
    // The bar lies over the views' lower edge, in the same cell.
    auto* cell = new QGridLayout(panel);
    cell->setContentsMargins(0, 0, 0, 0);
    cell->addLayout(views, 0, 0);
    cell->addWidget(progressRow_, 0, 0, Qt::AlignBottom);

    // Both views zoom and move together, and tell about the pixel under the
    // pointer.
    for (ImageView* view : {pictureView_, previewView_}) {
        view->ZoomChanged = [this](const ViewZoom& zoom) { setViewZoom(zoom); };
        view->InfoText = [this](std::optional<QPoint> pixel) { return viewInfoText(pixel); };
    }
    return panel;
}

void MainWindow::restoreRemembered() {
    if (!store_) return;
    const RememberedWindow remembered = ReadRememberedWindow(*store_);
    openDialog_->InitialDir = remembered.openFolder;
    saveFolder_ = remembered.saveFolder;
    // Qt moves a place on a screen that is no longer there onto one that is.
    if (!remembered.geometry.isEmpty()) restoreGeometry(remembered.geometry);
}

bool MainWindow::eventFilter(QObject* watched, QEvent* event) {
    // A picture file dropped on an edit box opens, as anywhere on the window;
    // any other drop (a text) is the box's own.
    if (watched == pixelSizeEdit_ || watched == maxNodesEdit_) {
        switch (event->type()) {
            case QEvent::DragEnter:
            case QEvent::DragMove: {
                auto* drag = static_cast<QDragMoveEvent*>(event);
                if (drag->mimeData() != nullptr && DroppedPictureFile(*drag->mimeData())) {
                    if (takesDrop(*drag->mimeData()))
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
    return QMainWindow::eventFilter(watched, event);
}

void MainWindow::closeEvent(QCloseEvent* event) {
    if (store_) RememberGeometry(*store_, saveGeometry());
    QMainWindow::closeEvent(event);
}

void MainWindow::dragEnterEvent(QDragEnterEvent* event) {
    if (event->mimeData() != nullptr && takesDrop(*event->mimeData()))
        event->acceptProposedAction();
    else
        event->ignore();
}

void MainWindow::dragMoveEvent(QDragMoveEvent* event) {
    if (event->mimeData() != nullptr && takesDrop(*event->mimeData()))
        event->acceptProposedAction();
    else
        event->ignore();
}

void MainWindow::dropEvent(QDropEvent* event) {
    if (event->mimeData() == nullptr || !takesDrop(*event->mimeData())) {
        event->ignore();
        return;
    }
    event->acceptProposedAction();
    const std::optional<QString> file = DroppedPictureFile(*event->mimeData());
    RunGuarded([&] { loadPicture(*file); });
}

bool MainWindow::takesDrop(const QMimeData& data) const {
    // Busy, the window repaints but must not start a second operation: a
    // drop would replace the picture a save is reading.
    return !busy_ && DroppedPictureFile(data).has_value();
}

// --- Slots -------------------------------------------------------------------

void MainWindow::openPicture() {
    RunGuarded([this] {
        if (busy_ || !openDialog_->Execute(this)) return;
        loadPicture(openDialog_->FileName);
    });
}

void MainWindow::openPictureFile(const QString& fileName) {
    RunGuarded([&] { loadPicture(fileName); });
}

void MainWindow::updatePreview() {
    RunGuarded([this] { rebuildPreview(); });
}

void MainWindow::savePicture() {
    RunGuarded([this] {
        if (!hasPicture_ || busy_) return;
        // A format chosen in the export options is the dialog's filter.
        if (const std::optional<LayoutFormat> chosen = exportOptions_->ChosenFormat())
            saveDialog_->FilterIndex = *chosen == LayoutFormat::Gdsii   ? 2
                                       : *chosen == LayoutFormat::Oasis ? 3
                                                                        : 1;
        // The first save of a picture starts beside it, under its name with
        // the format's extension; a later save of the same picture starts
        // with the name chosen last.
        if (savedPicture_ != pictureFile_ || saveDialog_->FileName.isEmpty())
            saveDialog_->FileName = InitialSaveName(
                pictureFile_, FilterExtension(saveDialog_->Filter, saveDialog_->FilterIndex),
                saveFolder_);
        // ... and the name offered takes its extension.
        if (const std::optional<LayoutFormat> chosen = exportOptions_->ChosenFormat();
            chosen && FormatFromFileName(FileNameBytes(saveDialog_->FileName)) != chosen) {
            const QFileInfo offered(saveDialog_->FileName);
            saveDialog_->FileName = offered.dir().filePath(
                offered.completeBaseName() + QLatin1Char('.') +
                FilterExtension(saveDialog_->Filter, saveDialog_->FilterIndex));
        }
        if (!saveDialog_->Execute(this)) return;
        savedPicture_ = pictureFile_;
        saveFolder_ = QFileInfo(saveDialog_->FileName).absolutePath();
        if (store_) RememberSaveFolder(*store_, saveFolder_);
        saveLayout(saveDialog_->FileName);
    });
}

// --- Operations --------------------------------------------------------------

void MainWindow::loadPicture(const QString& fileName) {
    // A save under way reads the held picture: it must stay until the end.
    if (busy_) return;
    // The open dialog starts next time where this file is, however it came.
    openDialog_->FileName = fileName;
    if (store_) RememberOpenFolder(*store_, QFileInfo(fileName).absolutePath());
    LoadOptions load;
    load.windowColour = windowColour();
    beginWork();

    // Read beside the held picture, which is replaced only once the new one
    // has been read: a failed open leaves the user's work as it was.
    auto* watcher = new QFutureWatcher<std::shared_ptr<OpenedPicture>>(this);
    connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher] {
        watcher->deleteLater();
        pictureRead(watcher->result());
    });
    const QFuture<std::shared_ptr<OpenedPicture>> opening = QtConcurrent::run(
        [this, fileName, load, cancelled = cancelled_]() -> std::shared_ptr<OpenedPicture> {
            auto opened = std::make_shared<OpenedPicture>();
            opened->fileName = fileName;
            const ProgressStep progress = [this, cancelled](int32_t position) {
                if (cancelled->load()) throw OpenCancelled{};
                QMetaObject::invokeMethod(
                    this, [this, position] { showProgress(position); }, Qt::QueuedConnection);
            };
            try {
                opened->picture =
                    ReadWholePicture(*OpenPictureRows(FileNameBytes(fileName), load), progress);
            } catch (const OpenCancelled&) {
                opened->cancelled = true;
            } catch (...) {
                opened->error = std::current_exception();
            }
            return opened;
        });
    work_ = QFuture<void>(opening);
    watcher->setFuture(opening);
}

void MainWindow::pictureRead(const std::shared_ptr<OpenedPicture>& opened) {
    endWork();
    const auto ended = qScopeGuard([this] { emit openEnded(); });
    if (opened->error) return HandleException(opened->error);
    if (opened->cancelled) return;
    // A preview worker reads the picture about to go.
    settlePreview(false);
    picture_ = std::move(opened->picture);
    pictureFile_ = opened->fileName;
    pictureView_->SetPicture(&picture_);
    setViewZoom({});  // a new picture is shown whole
    hasPicture_ = true;
    // A bad number in a box stops here: the picture shows without a
    // preview, and "Save..." waits for a later open that succeeds.
    RunGuarded([this] {
        rebuildPreview();
        saveAction_->setEnabled(true);
    });
}

void MainWindow::rebuildPreview() {
    readSettings();
    if (!hasPicture_) return;
    const MaskMode mode = chosenMode();
    if (previewWatcher_ != nullptr) {
        // The running build ends first; the latest settings follow it.
        previewAgain_ = true;
        return;
    }
    if (int64_t{picture_.Width()} * picture_.Height() >= previewWorkerPixels_)
        return startPreviewWorker(mode);
    // The preview view shows whatever the pass leaves, also when it fails
    // half-way.
    const auto shown = qScopeGuard([this] { previewView_->SetPicture(&preview_); });
    previewMode_ = mode;
    ModePreview(picture_, previewMode_, preview_);
}

void MainWindow::startPreviewWorker(const MaskMode& mode) {
    nextMode_ = mode;
    previewAgain_ = false;
    previewWatcher_ = new QFutureWatcher<std::exception_ptr>(this);
    connect(previewWatcher_, &QFutureWatcherBase::finished, this,
            [this] { previewBuilt(previewWatcher_->result()); });
    // The worker alone touches nextPreview_ until it ends; the views keep
    // showing preview_.
    previewWatcher_->setFuture(QtConcurrent::run([this, mode]() -> std::exception_ptr {
        try {
            ModePreview(picture_, mode, nextPreview_);
        } catch (...) {
            return std::current_exception();
        }
        return nullptr;
    }));
}

void MainWindow::previewBuilt(std::exception_ptr error) {
    previewWatcher_->deleteLater();
    previewWatcher_ = nullptr;
    std::swap(preview_, nextPreview_);
    previewMode_ = nextMode_;
    previewView_->SetPicture(&preview_);
    if (error) return HandleException(error);
    if (previewAgain_) RunGuarded([this] { rebuildPreview(); });
}

void MainWindow::settlePreview(bool keep) {
    if (previewWatcher_ == nullptr) return;
    previewWatcher_->waitForFinished();
    if (keep) {
        // Shown now, not when the worker's end would have been reported.
        previewWatcher_->disconnect(this);
        previewBuilt(previewWatcher_->result());
        // What the settings ask for now, at once.
        settlePreview(true);
        return;
    }
    previewWatcher_->disconnect(this);
    previewWatcher_->deleteLater();
    previewWatcher_ = nullptr;
    previewAgain_ = false;
}

void MainWindow::setViewZoom(const ViewZoom& zoom) {
    pictureView_->SetZoom(zoom);
    previewView_->SetZoom(zoom);
}

QString MainWindow::viewInfoText(std::optional<QPoint> pixel) const {
    if (!hasPicture_ || picture_.Empty()) return {};
    std::optional<PixelReading> reading;
    if (pixel && pixel->x() < picture_.Width() && pixel->y() < picture_.Height())
        // Only a black-and-white preview tells black from white; grey levels
        // show shades.
        reading = ReadPixel(
            picture_,
            previewView_->Picture() != nullptr && IsSingleMask(previewMode_) ? &preview_ : nullptr,
            *pixel);
    // The pixel size a save would use now, also when not yet confirmed with
    // Enter.
    const int32_t pixelSize =
        PixelSizeOfText(pixelSizeEdit_->text().toStdString(), settings_.PixelSizeUm);
    QString text = PictureInfoText(QSize(picture_.Width(), picture_.Height()), pixelSize, reading);
    // In a grey-level mode the pixel's band and the layer a save puts it on.
    if (reading)
        if (const QString band = exportOptions_->BandText(
                reading->brightness, settings_.ThresholdLevel, settings_.Invert, filterFormat());
            !band.isEmpty())
            text += QStringLiteral(", ") + band;
    return text;
}

void MainWindow::readSettings() {
    WindowSettingsControls controls(*pixelSizeEdit_, *maxNodesEdit_, *thresholdSlider_,
                                    *invertCheck_, *polygonsCheck_);
    pixoran::ReadSettings(controls, settings_);
}

MaskMode MainWindow::chosenMode() const {
    return exportOptions_->PreviewMode(settings_.ThresholdLevel, settings_.Invert);
}

LayoutFormat MainWindow::filterFormat() const {
    if (saveDialog_->FilterIndex == 2) return LayoutFormat::Gdsii;
    if (saveDialog_->FilterIndex == 3) return LayoutFormat::Oasis;
    return LayoutFormat::Cif;
}

void MainWindow::saveLayout(const QString& fileName) {
    readSettings();
    const std::string name = FileNameBytes(fileName);
    if (name.empty()) return;
    // The save writes the preview of the settings now, not one still on
    // its way.
    settlePreview(true);
    // The export options and the tool bar, through the converter's own
    // checks: the format from the options, else the typed extension, else
    // the filter chosen in the dialog (1: CIF, 2: GDSII, 3: OASIS); the
    // picture's name names the cell.
    const JobOptions options = exportOptions_->SaveOptions(
        FileNameBytes(pictureFile_), name, filterFormat(), settings_.ThresholdLevel,
        settings_.Invert, IntToStr(settings_.PixelSizeUm), IntToStr(settings_.MaxPolygonNodes));
    const int32_t budget = NodeBudgetFor(options.layout.format, settings_.MaxPolygonNodes);
    if (settings_.UsePolygons && budget != settings_.MaxPolygonNodes) {
        settings_.MaxPolygonNodes = budget;
        maxNodesEdit_->setText(QString::fromStdString(IntToStr(budget)));
    }
    // The file holds what is on display: the picture through the mode of
    // the preview. The picture stays as it is until the save ends: nothing
    // opens meanwhile.
    ConversionJob job = JobOf(options);
    job.source = JobSource::Picture;
    job.pixels = RasterView(picture_);

    beginWork();
    // The worker reports each position to the window through its event
    // queue and stops at the next one once Cancel was asked for; RunJob then
    // leaves no file, and an older file of the name as it was.
    auto* watcher = new QFutureWatcher<std::exception_ptr>(this);
    connect(watcher, &QFutureWatcher<std::exception_ptr>::finished, this, [this, watcher] {
        watcher->deleteLater();
        saveEnded(watcher->result());
    });
    const QFuture<std::exception_ptr> saving = QtConcurrent::run(
        [this, job = std::move(job), cancelled = cancelled_]() -> std::exception_ptr {
            try {
                RunJob(job, [this, cancelled](int32_t position) {
                    QMetaObject::invokeMethod(
                        this, [this, position] { showProgress(position); }, Qt::QueuedConnection);
                    return !cancelled->load();
                });
            } catch (...) {
                return std::current_exception();
            }
            return nullptr;
        });
    work_ = QFuture<void>(saving);
    watcher->setFuture(saving);
}

void MainWindow::cancel() {
    if (cancelled_) cancelled_->store(true);
}

void MainWindow::saveEnded(std::exception_ptr error) {
    endWork();
    if (error) HandleException(error);
}

void MainWindow::beginWork() {
    busy_ = true;
    openButton_->DropHover();
    saveButton_->DropHover();
    saveWasEnabled_ = saveAction_->isEnabled();
    for (QAction* action : {openAction_, saveAction_}) action->setEnabled(false);
    cancelAction_->setEnabled(true);
    cancelled_ = std::make_shared<std::atomic<bool>>(false);
    exportClock_.start();
    progressRow_->show();
    progressBar_->setValue(0);
}

void MainWindow::endWork() {
    busy_ = false;
    cancelled_.reset();
    cancelAction_->setEnabled(false);
    openAction_->setEnabled(true);
    saveAction_->setEnabled(saveWasEnabled_);
    progressRow_->hide();
    progressBar_->reset();
    progressBar_->setTextVisible(false);
    progressBar_->resetFormat();
}

void MainWindow::showProgress(int position) {
    // A worker's last report may come after its end.
    if (!busy_) return;
    progressBar_->setValue(position);
    // A long open or save tells how long it has run and how long the rest will take.
    const QString time = ExportTimeText(exportClock_.elapsed(), position);
    if (!time.isEmpty()) {
        progressBar_->setFormat(time);
        progressBar_->setTextVisible(true);
    }
}

uint32_t MainWindow::windowColour() const {
    const QColor colour = palette().color(QPalette::Base);
    return Rgb(static_cast<uint8_t>(colour.red()), static_cast<uint8_t>(colour.green()),
               static_cast<uint8_t>(colour.blue()));
}

}  // namespace pixoran
