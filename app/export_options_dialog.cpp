/*
 * Runs the export options dialog and ties it to the main window's tool bar. ExportOptionsDialog
 * turns an ExportOptions into widgets with SetOptions and back with Options; each edit goes
 * through Refresh, which checks the whole set and keeps the verdict in problem_, and accept
 * consults that before closing. ExportOptionsControl owns the accepted options_, overlays the tool
 * bar's current values on them for previews, band texts and saves, and after an accepted dialog
 * writes the shared settings back into the bar. FrequentColours stands apart and ranks a picture's
 * colours by pixel count.
 */
#include "export_options_dialog.h"

#include <QAction>
#include <QCheckBox>
#include <QColorDialog>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSlider>
#include <QSpinBox>
#include <QStyle>
#include <QTableWidget>
#include <QVBoxLayout>
#include <algorithm>
#include <unordered_map>

#include "error_box.h"
#include "pixoran/core/conversion_settings.h"
#include "pixoran/core/errors.h"
#include "pixoran/core/preview_raster.h"
#include "tool_controls.h"

namespace pixoran {

namespace {

// The items of the dialog's choices, in the order of their enums.
const char* const kGeometryItems[] = {"Boxes (one per row run)", "Polygons",
                                      "Merged outlines",         "Merged rectangles",
                                      "Smooth outlines",         "Halftone dots"};
// The position in this list is cast to ExportMode and back, so a new mode needs its caption at the
// same place as its enumerator. kGeometryItems has the same tie to ExportGeometry.
const char* const kModeItems[] = {"Threshold",   "Floyd-Steinberg",      "Bayer dither",
                                  "Grey levels", "Grey levels at edges", "Colour layers"};
// These are the texts kept in ExportOptions::format, not the captions shown. The index must match
// the items of format_, where place 0, the empty text, stands for "From the file name".
const char* const kFormatItems[] = {"", "cif", "gds", "oasis"};
// Shown untranslated because the box's current text itself becomes ExportOptions::anchor and is
// matched again by text in SetOptions.
const char* const kAnchors[] = {"bottom-left", "bottom",   "bottom-right", "left",     "center",
                                "right",       "top-left", "top",          "top-right"};
// The index in bayerSize_ is the index here; SetOptions also relies on place 2 being size 8 as its
// fallback.
constexpr int kBayerSizes[] = {2, 4, 8, 16};

// The frame a field shows while its text is refused.
const QString kProblemStyle = QStringLiteral("border: 1px solid #d03030;");

// Outer spaces are dropped, so a field holding just blanks counts as empty.
std::string TextOf(const QLineEdit* edit) { return edit->text().trimmed().toStdString(); }

// Red sits in the lowest byte, then green, then blue: 0x3080FF gives red 255, green 128 and blue
// 48. This order differs from QRgb, which keeps blue lowest, so the number must not be passed to
// QColor directly.
QColor ColourOf(uint32_t rgb) {
    return QColor(static_cast<int>(rgb & 0xFFu), static_cast<int>((rgb >> 8) & 0xFFu),
                  static_cast<int>((rgb >> 16) & 0xFFu));
}

uint32_t RgbOf(const QColor& colour) {
    return Rgb(static_cast<uint8_t>(colour.red()), static_cast<uint8_t>(colour.green()),
               static_cast<uint8_t>(colour.blue()));
}

// A layer as the saved file names it: CIF by name, the others as N/D.
QString LayerName(LayoutFormat format, const LayoutLayer& layer) {
    if (format == LayoutFormat::Cif) return QString::fromStdString(layer.cifName);
    return QStringLiteral("%1/%2").arg(layer.layer).arg(layer.datatype);
}

}  // namespace

// --- The dialog --------------------------------------------------------------

ExportOptionsDialog::ExportOptionsDialog(QWidget* parent) : QDialog(parent) {
    setWindowTitle(tr("Export options"));
    // A window of its own: it takes the main window's font and colours
    // explicitly.
    if (parent != nullptr) {
        setFont(parent->font());
        setPalette(parent->palette());
    }

    // Geometry.
    auto* geometryBox = new QGroupBox(tr("Geometry"), this);
    auto* geometryForm = new QFormLayout(geometryBox);
    geometry_ = new QComboBox(geometryBox);
    for (const char* item : kGeometryItems) geometry_->addItem(tr(item));
    geometryForm->addRow(tr("&Geometry:"), geometry_);
    // fields_ maps an option's name, as the checker's messages use it, to a widget. Several names
    // can lead to one widget, as here, where the choice among geometries is made in a single box.
    fields_["--polygons"] = geometry_;
    fields_["--outlines"] = geometry_;
    fields_["--rectangles"] = geometry_;
    nodeBudget_ = AddEdit(geometryForm, tr("Polygon node budget:"), "--max-nodes",
                          tr("The most nodes of one polygon, 200 to 30000 (the tool bar's box)"));
    vertexLimit_ = AddEdit(geometryForm, tr("Outline vertex limit:"), "--max-nodes",
                           tr("Outlines with more vertices are cut into pieces"));
    smoothTolerance_ =
        AddEdit(geometryForm, tr("Smoothing tolerance (px):"), "--smooth", tr("0.05 to 10 pixels"));
    halftoneCell_ = AddEdit(geometryForm, tr("Halftone cell (px):"), "--halftone",
                            tr("One dot per cell of this many pixels square"));
    dot_ = new QComboBox(geometryBox);
    // Like the anchors, these item texts are the option values themselves, so they stay out of
    // tr(): a translated text would end up in ExportOptions::dot.
    dot_->addItems({QStringLiteral("square"), QStringLiteral("circle")});
    geometryForm->addRow(tr("Dot shape:"), dot_);
    grid_ = new QComboBox(geometryBox);
    grid_->addItems({QStringLiteral("square"), QStringLiteral("hex")});
    geometryForm->addRow(tr("Dot grid:"), grid_);
    fields_["--dot"] = dot_;
    fields_["--grid"] = grid_;
    minWidth_ =
        AddEdit(geometryForm, tr("Min. width (nm):"), "--min-width-nm", tr("Empty for no rule"));
    minSpace_ =
        AddEdit(geometryForm, tr("Min. space (nm):"), "--min-space-nm", tr("Empty for no rule"));
    dotCells_ = new QCheckBox(tr("Each distinct dot a cell (GDSII, OASIS)"), geometryBox);
    dotCells_->setToolTip(tr("Placed by reference: the same geometry, a much smaller file"));
    geometryForm->addRow(dotCells_);
    fields_["--hierarchy"] = dotCells_;
    curve_ = AddEdit(geometryForm, tr("Tone curve file:"), "--curve",
                     tr("Lines \"brightness target\"; the dots' share of their cells, or the "
                        "doses of dose datatypes. Empty for none"));
    auto* browse = new QPushButton(tr("Browse..."), geometryBox);
    connect(browse, &QPushButton::clicked, this, [this] {
        // A cancelled file dialog returns an empty string; the test keeps the path already
        // entered. Setting the text fires textChanged, so Refresh follows without a call here.
        const QString file = QFileDialog::getOpenFileName(this, tr("Tone curve"), curve_->text());
        if (!file.isEmpty()) curve_->setText(file);
    });
    geometryForm->addRow(QString(), browse);

    // Layout.
    auto* layoutBox = new QGroupBox(tr("Layout"), this);
    auto* layoutForm = new QFormLayout(layoutBox);
    format_ = new QComboBox(layoutBox);
    format_->addItems({tr("From the file name"), QStringLiteral("CIF"), QStringLiteral("GDSII"),
                       QStringLiteral("OASIS")});
    layoutForm->addRow(tr("&Format:"), format_);
    fields_["--format"] = format_;
    pixelInNm_ = new QCheckBox(tr("Pixel size in nanometres"), layoutBox);
    pixelInNm_->setToolTip(
        tr("Instead of the tool bar's whole micrometres: any whole number of "
           "nanometres, also fractions of a micrometre, X and Y apart"));
    layoutForm->addRow(pixelInNm_);
    pixelNmX_ = AddEdit(layoutForm, tr("Pixel width (nm):"), "--pixel-nm",
                        tr("Whole nanometres; CIF: multiples of 10"));
    pixelNmY_ = AddEdit(layoutForm, tr("Pixel height (nm):"), "--pixel-nm",
                        tr("Whole nanometres; CIF: multiples of 10"));
    fields_["--pixel-nm"] = pixelNmX_;
    layer_ = AddEdit(layoutForm, tr("Layer:"), "--layer",
                     tr("GDSII and OASIS: N or N/D (default 1/0); CIF: a name such as L1, one "
                        "per level separated by commas. Empty for the default"));
    cell_ = AddEdit(layoutForm, tr("Cell name:"), "--cell",
                    tr("GDSII and OASIS; empty for the picture's name"));
    anchor_ = new QComboBox(layoutBox);
    for (const char* anchor : kAnchors) anchor_->addItem(QString::fromLatin1(anchor));
    layoutForm->addRow(tr("Anchor:"), anchor_);
    fields_["--anchor"] = anchor_;
    offset_ = AddEdit(layoutForm, tr("Offset (nm):"), "--offset-nm",
                      tr("X,Y: the anchor's place from the origin; empty for 0,0"));

    // Mode.
    auto* modeBox = new QGroupBox(tr("Mode"), this);
    auto* modeForm = new QFormLayout(modeBox);
    mode_ = new QComboBox(modeBox);
    for (const char* item : kModeItems) mode_->addItem(tr(item));
    modeForm->addRow(tr("&Mode:"), mode_);
    bayerSize_ = new QComboBox(modeBox);
    // arg() replaces both occurrences of %1 at once, so 8 gives "8 × 8".
    for (int size : kBayerSizes) bayerSize_->addItem(QStringLiteral("%1 × %1").arg(size));
    modeForm->addRow(tr("Bayer matrix:"), bayerSize_);
    fields_["--dither"] = mode_;
    levels_ = new QSpinBox(modeBox);
    // The spin box clamps to this range, so a stored count below 2 comes back from Options() as 2.
    levels_->setRange(2, kMaxGreyLevels);
    modeForm->addRow(tr("Grey levels:"), levels_);
    fields_["--levels"] = levels_;
    levelsAt_ = AddEdit(modeForm, tr("Band edges:"), "--levels-at",
                        tr("Brightness values 1 to 255, rising, separated by commas"));
    cumulative_ = new QCheckBox(tr("Cumulative: each layer holds every darker band"), modeBox);
    layerPerLevel_ = new QCheckBox(tr("One layer number per level (GDSII, OASIS)"), modeBox);
    doseDatatypes_ = new QCheckBox(tr("Dose datatypes (GDSII, OASIS)"), modeBox);
    modeForm->addRow(cumulative_);
    modeForm->addRow(layerPerLevel_);
    modeForm->addRow(doseDatatypes_);
    fields_["--cumulative"] = cumulative_;
    fields_["--layer-per-level"] = layerPerLevel_;
    fields_["--dose-datatypes"] = doseDatatypes_;
    doses_ = AddEdit(modeForm, tr("Doses:"), "--doses",
                     tr("One per written band, darkest first, 0 to 32.767; empty to take them "
                        "from the tone curve"));
    doseTable_ = AddEdit(modeForm, tr("Dose table file:"), "--dose-table", tr("Empty for none"));
    colours_ = new QTableWidget(0, 2, modeBox);
    colours_->setHorizontalHeaderLabels({tr("Colour"), tr("Layer")});
    colours_->horizontalHeader()->setStretchLastSection(true);
    colours_->verticalHeader()->hide();
    colours_->setMinimumHeight(90);
    colours_->setToolTip(
        tr("Every pixel goes to the layer of the nearest colour; a layer is a "
           "CIF name such as L2, N/D for GDSII and OASIS, or none"));
    fields_["--colour-layers"] = colours_;
    modeForm->addRow(colours_);
    // The three buttons share one parent widget so that Refresh can switch them off together.
    colourButtons_ = new QWidget(modeBox);
    auto* colourRow = new QHBoxLayout(colourButtons_);
    colourRow->setContentsMargins(0, 0, 0, 0);
    auto* add = new QPushButton(tr("Add..."), colourButtons_);
    auto* remove = new QPushButton(tr("Remove"), colourButtons_);
    auto* fromPicture = new QPushButton(tr("Colours of the picture"), colourButtons_);
    fromPicture_ = fromPicture;
    colourRow->addWidget(add);
    colourRow->addWidget(remove);
    colourRow->addWidget(fromPicture);
    modeForm->addRow(colourButtons_);
    connect(add, &QPushButton::clicked, this, [this] {
        const QColor colour = QColorDialog::getColor(Qt::black, this, tr("Layer colour"));
        if (!colour.isValid()) return;
        // The proposed layer is the number of the new row: with two rows present the third gets
        // "3". It is a mere proposal that the user can edit in the second column.
        AddColourRow({RgbOf(colour), std::to_string(colours_->rowCount() + 1)});
        Refresh();
    });
    connect(remove, &QPushButton::clicked, this, [this] {
        // currentRow() is -1 while no cell is current, in which case nothing is removed.
        if (colours_->currentRow() >= 0) colours_->removeRow(colours_->currentRow());
        Refresh();
    });
    connect(fromPicture, &QPushButton::clicked, this, &ExportOptionsDialog::AddPictureColours);
    // cellChanged also fires when code sets items, colours or data, which is why the methods that
    // fill rows raise filling_ around their work.
    connect(colours_, &QTableWidget::cellChanged, this, &ExportOptionsDialog::Refresh);
    connect(colours_, &QTableWidget::cellDoubleClicked, this, [this](int row, int column) {
        // Column 0 holds a swatch that cannot be edited as text, so a double click opens the
        // colour dialog. In column 1 the table's own editor takes the double click.
        if (column == 0) PickColour(row);
    });

    problemLabel_ = new QLabel(this);
    problemLabel_->setWordWrap(true);
    problemLabel_->setStyleSheet(QStringLiteral("color: #b02020;"));
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    // Connected to this class's accept, not QDialog's, so that Ok passes through the check for
    // problems.
    connect(buttons, &QDialogButtonBox::accepted, this, &ExportOptionsDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    auto* columns = new QHBoxLayout;
    auto* left = new QVBoxLayout;
    left->addWidget(geometryBox);
    left->addStretch();
    auto* right = new QVBoxLayout;
    right->addWidget(modeBox);
    right->addStretch();
    auto* middle = new QVBoxLayout;
    middle->addWidget(layoutBox);
    middle->addStretch();
    columns->addLayout(left);
    columns->addLayout(middle);
    columns->addLayout(right);
    auto* rows = new QVBoxLayout(this);
    rows->addLayout(columns, 1);
    rows->addWidget(problemLabel_);
    rows->addWidget(buttons);

    // Connected last on purpose: the first item added to a combo box moves its index from -1 to 0,
    // and setRange lifts the spin box from 0 to 2. Both would signal a change and run Refresh
    // while some of the widgets it reads do not exist yet.
    for (QComboBox* box : {geometry_, dot_, grid_, format_, anchor_, mode_, bayerSize_})
        connect(box, &QComboBox::currentIndexChanged, this, &ExportOptionsDialog::Refresh);
    for (QCheckBox* check : {dotCells_, pixelInNm_, cumulative_, layerPerLevel_, doseDatatypes_})
        connect(check, &QCheckBox::toggled, this, &ExportOptionsDialog::Refresh);
    connect(levels_, &QSpinBox::valueChanged, this, &ExportOptionsDialog::Refresh);
}

// Adds a captioned line edit and registers it for its option. The tip is stored a second time as a
// property because Refresh replaces the tool tip with the problem's text and needs the original to
// restore it.
QLineEdit* ExportOptionsDialog::AddEdit(QFormLayout* form, const QString& caption,
                                        const char* option, const QString& tip) {
    auto* edit = new QLineEdit(form->parentWidget());
    edit->setToolTip(tip);
    edit->setProperty("tip", tip);
    form->addRow(caption, edit);
    // The first field added for an option keeps it: pixelNmX_ and pixelNmY_ both name
    // "--pixel-nm", and the width's field is the one registered. A field must exist in fields_
    // before Refresh can frame it.
    if (!fields_.contains(option)) fields_[option] = edit;
    connect(edit, &QLineEdit::textChanged, this, &ExportOptionsDialog::Refresh);
    return edit;
}

// Appends a row without triggering a check; the caller runs Refresh once after its last row. The
// old value of filling_ is restored rather than set to false, since SetOptions calls this while it
// holds the flag itself, and clearing it would let the remaining setters run Refresh on
// half-filled fields.
void ExportOptionsDialog::AddColourRow(const ColourLayerEntry& entry) {
    const bool was = filling_;
    filling_ = true;
    const int row = colours_->rowCount();
    colours_->insertRow(row);
    auto* swatch = new QTableWidgetItem(ColourOf(entry.colour).name().toUpper());
    swatch->setBackground(ColourOf(entry.colour));
    // Picks a readable text colour by brightness: pure red has a qGray of 87 and gets white text,
    // yellow has 215 and gets black.
    swatch->setForeground(qGray(ColourOf(entry.colour).rgb()) < 128 ? Qt::white : Qt::black);
    // The number under UserRole is the row's real colour, read by Options, PickColour and
    // AddPictureColours. The text and background are just its display, so all of them must change
    // together.
    swatch->setData(Qt::UserRole, entry.colour);
    // Leaving out ItemIsEditable keeps the text from being typed over and drifting from the stored
    // number.
    swatch->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
    swatch->setToolTip(tr("Double-click to choose the colour"));
    colours_->setItem(row, 0, swatch);
    colours_->setItem(row, 1, new QTableWidgetItem(QString::fromStdString(entry.layer)));
    filling_ = was;
}

// Lets the user replace the colour of an existing row, starting from the present one. The four
// changes to the swatch would each fire cellChanged; filling_ holds those back so that a single
// Refresh sees the finished row. A cancelled choice gives an invalid colour and leaves the row
// alone.
void ExportOptionsDialog::PickColour(int row) {
    QTableWidgetItem* swatch = colours_->item(row, 0);
    const QColor colour = QColorDialog::getColor(ColourOf(swatch->data(Qt::UserRole).toUInt()),
                                                 this, tr("Layer colour"));
    if (!colour.isValid()) return;
    const bool was = filling_;
    filling_ = true;
    swatch->setText(colour.name().toUpper());
    swatch->setBackground(colour);
    swatch->setForeground(qGray(colour.rgb()) < 128 ? Qt::white : Qt::black);
    swatch->setData(Qt::UserRole, RgbOf(colour));
    filling_ = was;
    Refresh();
}

// Adds the colours the PictureColours callback delivers, leaving out those that already have a
// row, so existing layer names are kept. Without a callback it does nothing.
void ExportOptionsDialog::AddPictureColours() {
    if (!PictureColours) return;
    std::vector<uint32_t> known;
    for (int row = 0; row < colours_->rowCount(); ++row)
        known.push_back(colours_->item(row, 0)->data(Qt::UserRole).toUInt());
    // Numbering goes on from the row count: with two rows present, the new colours get layers "3",
    // "4" and so on. Skipped colours use up no number.
    int next = colours_->rowCount() + 1;
    for (uint32_t colour : PictureColours())
        if (std::find(known.begin(), known.end(), colour) == known.end())
            AddColourRow({colour, std::to_string(next++)});
    Refresh();
}

// Fills every field from the options and the tool bar. filling_ stays raised throughout, since
// each setter signals a change and Refresh would otherwise judge a mix of old and new values; one
// Refresh at the end judges the complete set. bar and likelyFormat are kept because later Refresh
// calls need them too.
void ExportOptionsDialog::SetOptions(const ExportOptions& o, const ToolBarValues& bar,
                                     LayoutFormat likelyFormat) {
    filling_ = true;
    bar_ = bar;
    likelyFormat_ = likelyFormat;
    const auto text = [](const std::string& value) { return QString::fromStdString(value); };
    geometry_->setCurrentIndex(static_cast<int>(o.geometry));
    // The node budget belongs to the tool bar, so it comes from bar and leaves through
    // NodeBudget(), not through Options().
    nodeBudget_->setText(text(bar.maxNodesText));
    vertexLimit_->setText(text(o.vertexLimit));
    smoothTolerance_->setText(text(o.smoothTolerance));
    halftoneCell_->setText(text(o.halftoneCell));
    dot_->setCurrentText(text(o.dot));
    grid_->setCurrentText(text(o.grid));
    minWidth_->setText(text(o.minWidthNm));
    minSpace_->setText(text(o.minSpaceNm));
    dotCells_->setChecked(o.dotCells);
    curve_->setText(text(o.curveFile));
    pixelInNm_->setChecked(o.pixelInNm);
    pixelNmX_->setText(text(o.pixelNmX));
    pixelNmY_->setText(text(o.pixelNmY));
    // The position in kFormatItems is the box's index: "gds" gives 2. A format that is not listed
    // makes find return the end, 4, and 4 % 4 = 0 selects "From the file name".
    format_->setCurrentIndex(std::max<int>(
        0, static_cast<int>(std::find(std::begin(kFormatItems), std::end(kFormatItems), o.format) -
                            std::begin(kFormatItems)) %
               4));
    layer_->setText(text(o.layer));
    cell_->setText(text(o.cell));
    anchor_->setCurrentText(text(o.anchor));
    offset_->setText(text(o.offsetNm));
    mode_->setCurrentIndex(static_cast<int>(o.mode));
    // A size outside kBayerSizes would leave no valid index, so the box falls back to index 2, the
    // 8 × 8 matrix.
    const auto* size = std::find(std::begin(kBayerSizes), std::end(kBayerSizes), o.bayerSize);
    bayerSize_->setCurrentIndex(
        size == std::end(kBayerSizes) ? 2 : static_cast<int>(size - std::begin(kBayerSizes)));
    levels_->setValue(o.levels);
    levelsAt_->setText(text(o.levelsAt));
    cumulative_->setChecked(o.cumulative);
    layerPerLevel_->setChecked(o.layerPerLevel);
    doseDatatypes_->setChecked(o.doseDatatypes);
    doses_->setText(text(o.doses));
    doseTable_->setText(text(o.doseTable));
    // The dialog is reused between openings, so the rows of the last one must go before the new
    // ones are added.
    colours_->setRowCount(0);
    for (const ColourLayerEntry& entry : o.colours) AddColourRow(entry);
    filling_ = false;
    Refresh();
}

// Reads each field whether it is enabled or not, so values that the present mode ignores survive
// for a later change of mode. The indexes go straight into casts and arrays, which relies on the
// combo boxes having a current item.
ExportOptions ExportOptionsDialog::Options() const {
    ExportOptions o;
    o.geometry = static_cast<ExportGeometry>(geometry_->currentIndex());
    o.vertexLimit = TextOf(vertexLimit_);
    o.smoothTolerance = TextOf(smoothTolerance_);
    o.halftoneCell = TextOf(halftoneCell_);
    o.dot = dot_->currentText().toStdString();
    o.grid = grid_->currentText().toStdString();
    o.minWidthNm = TextOf(minWidth_);
    o.minSpaceNm = TextOf(minSpace_);
    o.dotCells = dotCells_->isChecked();
    // Unlike the other texts, the two file paths are not trimmed, as a file name may begin or end
    // with a space.
    o.curveFile = curve_->text().toStdString();
    o.pixelInNm = pixelInNm_->isChecked();
    o.pixelNmX = TextOf(pixelNmX_);
    o.pixelNmY = TextOf(pixelNmY_);
    o.format = kFormatItems[format_->currentIndex()];
    o.layer = TextOf(layer_);
    o.cell = TextOf(cell_);
    o.anchor = anchor_->currentText().toStdString();
    o.offsetNm = TextOf(offset_);
    o.mode = static_cast<ExportMode>(mode_->currentIndex());
    o.bayerSize = kBayerSizes[bayerSize_->currentIndex()];
    o.levels = levels_->value();
    o.levelsAt = TextOf(levelsAt_);
    o.cumulative = cumulative_->isChecked();
    o.layerPerLevel = layerPerLevel_->isChecked();
    o.doseDatatypes = doseDatatypes_->isChecked();
    // Doses exclude nested and numbered layers; the dialog offers one or the
    // others.
    if (o.doseDatatypes) o.cumulative = o.layerPerLevel = false;
    o.doses = TextOf(doses_);
    o.doseTable = doseTable_->text().toStdString();
    for (int row = 0; row < colours_->rowCount(); ++row)
        o.colours.push_back({colours_->item(row, 0)->data(Qt::UserRole).toUInt(),
                             colours_->item(row, 1)->text().trimmed().toStdString()});
    return o;
}

// Handed over as typed, since openDialog puts it back into the tool bar's text box.
std::string ExportOptionsDialog::NodeBudget() const { return nodeBudget_->text().toStdString(); }

// Brings the dialog in line with its current values: first which fields can be used, then the
// check of all options, then the frame and tool tip of the field at fault. It runs after each
// change and returns at once while filling_ is set. It sets no option value, so it does not
// trigger itself.
void ExportOptionsDialog::Refresh() {
    if (filling_) return;
    const auto geometry = static_cast<ExportGeometry>(geometry_->currentIndex());
    const auto mode = static_cast<ExportMode>(mode_->currentIndex());
    const bool halftone = geometry == ExportGeometry::Halftone;
    const bool levels = mode == ExportMode::Levels || mode == ExportMode::LevelsAt;
    // The dose box keeps its tick when the mode changes, so it counts only together with one of
    // the two grey level modes.
    const bool doses = levels && doseDatatypes_->isChecked();
    // What the choices leave without effect is disabled, not hidden: the
    // dialog keeps its shape.
    nodeBudget_->setEnabled(geometry == ExportGeometry::Polygons);
    vertexLimit_->setEnabled(geometry == ExportGeometry::Outlines ||
                             geometry == ExportGeometry::Smooth);
    smoothTolerance_->setEnabled(geometry == ExportGeometry::Smooth);
    for (QWidget* field : std::initializer_list<QWidget*>{halftoneCell_, dot_, grid_, minWidth_,
                                                          minSpace_, dotCells_})
        field->setEnabled(halftone);
    curve_->setEnabled(halftone || doses);
    pixelNmX_->setEnabled(pixelInNm_->isChecked());
    pixelNmY_->setEnabled(pixelInNm_->isChecked());
    bayerSize_->setEnabled(mode == ExportMode::Bayer);
    levels_->setEnabled(mode == ExportMode::Levels);
    levelsAt_->setEnabled(mode == ExportMode::LevelsAt);
    cumulative_->setEnabled(levels && !doses);
    layerPerLevel_->setEnabled(levels && !doses);
    doseDatatypes_->setEnabled(levels);
    doses_->setEnabled(doses);
    doseTable_->setEnabled(doses);
    colours_->setEnabled(mode == ExportMode::ColourLayers);
    colourButtons_->setEnabled(mode == ExportMode::ColourLayers);
    // The button's own state is set apart from its parent's: Qt enables a child for use only when
    // both are enabled, so it needs colour layer mode as well as a callback.
    fromPicture_->setEnabled(static_cast<bool>(PictureColours));

    const ExportOptions o = Options();
    // The check gets a copy of the tool bar's values with the shared settings replaced by the
    // dialog's. The bar still shows the state before the dialog, and its mode and polygon tick
    // would otherwise speak against what is being chosen here.
    ToolBarValues bar = bar_;
    bar.polygons = geometry == ExportGeometry::Polygons;
    bar.mode.reset();
    bar.maxNodesText = NodeBudget();
    // The tool bar's pixel size box marks its own bad texts.
    bar.pixelSizeText = "10";
    problem_ = ExportOptionsProblem(o, bar, likelyFormat_);
    problemLabel_->setText(QString::fromStdString(problem_));
    // The problem's text names the option concerned; that name is the key into fields_.
    const std::string option = ProblemOption(problem_);
    for (const auto& [name, field] : fields_) {
        const bool marked = !problem_.empty() && name == option;
        // Fields that are not at fault get an empty style, which takes away the frame of an
        // earlier problem.
        field->setStyleSheet(marked ? kProblemStyle : QString());
        const QVariant tip = field->property("tip");
        // Only fields made by AddEdit carry the "tip" property. Boxes without it keep the tool
        // tips given in the constructor, while their frame is still set.
        if (tip.isValid())
            field->setToolTip(marked ? QString::fromStdString(problem_) : tip.toString());
    }
}

// Closes the dialog only when the options pass. The check is run afresh so that problem_ matches
// the fields as they are now; on a problem its text is shown and the dialog stays open with the
// entries intact.
void ExportOptionsDialog::accept() {
    Refresh();
    if (!problem_.empty()) {
        ShowException(problem_);
        return;
    }
    QDialog::accept();
}

// --- The hook-up ---------------------------------------------------------------

ExportOptionsControl::ExportOptionsControl(QWidget& window, const ToolBar& bar, QSettings* store)
    : QObject(&window), bar_(bar), store_(store) {
    action_ = new QAction(tr("Export options..."), this);
    action_->setShortcut(Qt::CTRL | Qt::Key_E);
    action_->setToolTip(tr("Geometry, layers, cell, placement and modes of the next saves"));
    connect(action_, &QAction::triggered, this, &ExportOptionsControl::openDialog);
    // The shortcut works only once the action belongs to a widget, even if no menu shows it.
    window.addAction(action_);
    if (store_) {
        options_ = ReadExportOptions(*store_);
        // The tool bar's settings start as they always do: polygons and the
        // mode come from it, and so does the pixel size in micrometres.
        if (options_.geometry == ExportGeometry::Polygons)
            options_.geometry = ExportGeometry::Boxes;
        options_.pixelInNm = false;
    }
    connect(bar_.mode, &QComboBox::currentIndexChanged, this,
            &ExportOptionsControl::showModeControls);
    connect(bar_.pixelSize, &QLineEdit::textChanged, this,
            [this] { checkNumberBox(bar_.pixelSize, true); });
    connect(bar_.maxNodes, &QLineEdit::textChanged, this,
            [this] { checkNumberBox(bar_.maxNodes, false); });
}

// Takes a snapshot of the tool bar. mode stays empty when the box shows the extra item openDialog
// appends, since that item stands for the mode in options_ and has no fixed meaning of its own.
ToolBarValues ExportOptionsControl::Values() const {
    ToolBarValues values;
    values.threshold = bar_.threshold->value();
    values.invert = bar_.invert->isChecked();
    values.pixelSizeText = bar_.pixelSize->text().toStdString();
    values.maxNodesText = bar_.maxNodes->text().toStdString();
    values.polygons = bar_.polygons->isChecked();
    const int item = bar_.mode->currentIndex();
    // The fixed items run from 0 to kModeBoxGreyLevels + 1; openDialog counts them as
    // kModeBoxGreyLevels + 2. The two places must change together.
    if (item <= kModeBoxGreyLevels + 1) {
        ExportOptions fixed;
        TakeModeBoxItem(fixed, item);
        values.mode = fixed.mode;
        values.levels = fixed.levels;
    }
    return values;
}

// Builds the mask mode for a preview from the same merged options a save uses, with the caller's
// threshold and invert in place of the bar's. The switch feeds the choice through the Choose
// functions as text, so level or colour lists that do not parse can throw; BandText catches that,
// and other callers must be ready for it.
MaskMode ExportOptionsControl::PreviewMode(int32_t threshold, bool invert) const {
    ToolBarValues values = Values();
    values.threshold = threshold;
    values.invert = invert;
    const ExportOptions o = EffectiveOptions(options_, values);
    JobOptions job;
    switch (o.mode) {
        case ExportMode::Threshold:
            break;
        case ExportMode::FloydSteinberg:
            ChooseDither(job, "floyd-steinberg");
            break;
        case ExportMode::Bayer:
            ChooseDither(job, "bayer" + std::to_string(o.bayerSize));
            break;
        case ExportMode::Levels:
            ChooseLevels(job, std::to_string(o.levels));
            // Matches the rule in Options(): with dose datatypes the bands are not nested,
            // whatever the cumulative setting says.
            job.cumulative = o.cumulative && !o.doseDatatypes;
            break;
        case ExportMode::LevelsAt:
            ChooseLevelsAt(job, o.levelsAt);
            job.cumulative = o.cumulative && !o.doseDatatypes;
            break;
        case ExportMode::ColourLayers:
            ChooseColourLayers(job, ColourListText(o.colours));
            break;
    }
    job.threshold = threshold;
    job.invert = invert && o.mode != ExportMode::ColourLayers;
    return MaskModeOf(job);
}

// Turns the options into the job for one save, with the caller's values taking the place of the
// tool bar's.
JobOptions ExportOptionsControl::SaveOptions(const std::string& input, const std::string& output,
                                             LayoutFormat filterFormat, int32_t threshold,
                                             bool invert, const std::string& pixelSizeText,
                                             const std::string& maxNodesText) {
    ToolBarValues values = Values();
    values.threshold = threshold;
    values.invert = invert;
    values.pixelSizeText = pixelSizeText;
    values.maxNodesText = maxNodesText;
    // The job is built before anything is stored: if the options are refused with an exception,
    // the settings in the store stay as they were. What is stored afterwards is the merged set,
    // including what the tool bar contributed.
    JobOptions job = ExportJobOptions(options_, values, input, output, filterFormat);
    if (store_) WriteExportOptions(*store_, EffectiveOptions(options_, values));
    return job;
}

// Describes where a pixel of this brightness lands, as in "band 2 of 4, layers 2/0, 3/0". The
// result is empty when the mode has no grey levels or its options are refused, so a half-typed
// setting merely leaves the text out.
QString ExportOptionsControl::BandText(int brightness, int32_t threshold, bool invert,
                                       LayoutFormat likelyFormat) const {
    MaskMode mode;
    try {
        mode = PreviewMode(threshold, invert);
    } catch (const std::exception&) {
        return {};
    }
    if (mode.kind != MaskModeKind::GreyLevels) return {};
    const std::vector<int32_t> edges = GreyLevelEdges(mode);
    const int v = mode.invert ? 255 - brightness : brightness;
    // Counts the edges at or below the value, so a value equal to an edge belongs to the brighter
    // band. With edges 64, 128 and 192, brightness 130 has index 2 and reads "band 3 of 4";
    // inverted it becomes 125, index 1, "band 2 of 4".
    const auto band =
        static_cast<int32_t>(std::upper_bound(edges.begin(), edges.end(), v) - edges.begin());
    const auto bands = static_cast<int32_t>(edges.size()) + 1;
    QString text = tr("band %1 of %2").arg(band + 1).arg(bands);
    // The brightest band is written to no layer, which is why there is one layer fewer than bands.
    if (band == bands - 1) return text + tr(", background");
    // The layers as the next save names them, when the options allow one.
    std::vector<LayoutLayer> layers;
    LayoutFormat format = likelyFormat;
    try {
        ToolBarValues values = Values();
        values.threshold = threshold;
        values.invert = invert;
        // The output name gets the extension of the likely format, so a format left to the file
        // name resolves to it. A format chosen in the options can still differ, so the job's own
        // is read back below for naming the layers.
        const JobOptions job = ExportJobOptions(options_, values, "picture.bmp",
                                                format == LayoutFormat::Gdsii   ? "x.gds"
                                                : format == LayoutFormat::Oasis ? "x.oas"
                                                                                : "x.cif",
                                                format);
        layers = job.layout.layers;
        format = job.layout.format;
    } catch (const std::exception&) {
        // When the job cannot be built, the text falls back to the default numbering instead of
        // dropping the layers.
        layers = LevelLayers(format, LayoutLayer{}, bands - 1, false);
    }
    // Layer k holds band k - 1; cumulative, every band below k.
    const int32_t first = band;
    // Band and layer indexes both start at 0 here. With four bands and a pixel in band 1, the
    // plain case names layer index 1; cumulative, the range runs to bands - 2 = 2, so indexes 1
    // and 2 are named. The loop also stops at the end of layers, in case the list is shorter.
    const int32_t last = mode.cumulative ? bands - 2 : band;
    QStringList names;
    for (int32_t k = first; k <= last && k < static_cast<int32_t>(layers.size()); ++k)
        names << LayerName(format, layers[static_cast<size_t>(k)]);
    return text + (names.size() == 1 ? tr(", layer %1") : tr(", layers %1"))
                      .arg(names.join(QStringLiteral(", ")));
}

// Returns nothing when no format was picked, which leaves the decision to the file name.
std::optional<LayoutFormat> ExportOptionsControl::ChosenFormat() const {
    if (options_.format == "cif") return LayoutFormat::Cif;
    if (options_.format == "gds") return LayoutFormat::Gdsii;
    if (options_.format == "oasis") return LayoutFormat::Oasis;
    return std::nullopt;
}

// Shows the dialog and, once accepted, moves its values into options_ and the tool bar. A
// cancelled dialog leaves both untouched; its leftover entries do no harm because SetOptions
// refills the fields at the next opening.
void ExportOptionsControl::openDialog() {
    RunGuarded([this] {
        const ToolBarValues values = Values();
        // Made at its first use: a window that is never asked for it
        // starts without its widgets.
        if (dialog_ == nullptr) dialog_ = new ExportOptionsDialog(qobject_cast<QWidget*>(parent()));
        dialog_->PictureColours = PictureColours;
        // The merged options are shown, so the dialog opens with the mode and polygon choice the
        // tool bar has now, not those of the last dialog.
        dialog_->SetOptions(EffectiveOptions(options_, values), values,
                            LikelyFormat ? LikelyFormat() : LayoutFormat::Cif);
        // The same dialog object is run again and again, so an earlier Accepted is wiped first.
        // Runner, when set, takes the place of exec() and returns whether the dialog was accepted.
        dialog_->setResult(QDialog::Rejected);
        if (!(Runner ? Runner(*dialog_) : dialog_->exec() == QDialog::Accepted)) return;
        // options_ must be set before the bar is touched: changing the bar's boxes fires handlers
        // such as checkNumberBox, which read it.
        options_ = dialog_->Options();
        // The tool bar shows the shared settings as chosen here.
        bar_.polygons->setChecked(options_.geometry == ExportGeometry::Polygons);
        bar_.maxNodes->setText(QString::fromStdString(dialog_->NodeBudget()));
        const int fixedItems = kModeBoxGreyLevels + 2;
        int item = ModeBoxItem(options_);
        {
            // Removing and adding items shifts the current index, and each shift would run the
            // handlers on a half-updated box. With the signals held back, showModeControls is
            // called by hand once the block ends.
            const QSignalBlocker quiet(bar_.mode);
            while (bar_.mode->count() > fixedItems) bar_.mode->removeItem(fixedItems);
            // A negative index means that no fixed item matches the chosen mode, so an item
            // describing it is appended and selected.
            if (item < 0) {
                bar_.mode->addItem(ModeItemText(options_));
                item = fixedItems;
            }
            bar_.mode->setCurrentIndex(item);
        }
        showModeControls();
        // The pixel size text has not changed, so no signal fires, yet pixelInNm may have: the box
        // has to be switched on or off here.
        checkNumberBox(bar_.pixelSize, true);
        // Told last, when options_ and the tool bar agree, so a listener can call PreviewMode
        // right away.
        if (Changed) Changed();
    });
}

// Disables the threshold for grey levels and colour layers, and invert for colour layers, with a
// tool tip giving the reason. It works from the merged options, so it is right both for a mode
// picked in the bar and for one taken from the dialog.
void ExportOptionsControl::showModeControls() {
    const ExportOptions o = EffectiveOptions(options_, Values());
    const bool levels = o.mode == ExportMode::Levels || o.mode == ExportMode::LevelsAt;
    const bool colours = o.mode == ExportMode::ColourLayers;
    bar_.threshold->setEnabled(!levels && !colours);
    bar_.invert->setEnabled(!colours);
    bar_.invert->setToolTip(colours ? tr("Colour layers take the colours as they are: no invert")
                                    : QString());
    if (levels || colours)
        bar_.threshold->setToolTip(
            levels ? tr("Grey levels take the brightness as it is: no threshold")
                   : tr("Colour layers take the colours as they are: no threshold"));
    else
        bar_.threshold->setToolTip(tr("Threshold level: %1").arg(bar_.threshold->value()));
}

// Marks a tool bar number box whose text is no whole number. pixelSize tells the pixel size box
// from the node budget box: while the options give nanometres, that box is disabled with the
// values in its tool tip, and its text is not checked at all.
void ExportOptionsControl::checkNumberBox(QLineEdit* box, bool pixelSize) {
    QString problem;
    const std::string text = box->text().toStdString();
    if (pixelSize && options_.pixelInNm) {
        box->setEnabled(false);
        box->setToolTip(tr("The export options give the pixel size in nanometres: %1 × %2 nm")
                            .arg(QString::fromStdString(options_.pixelNmX),
                                 QString::fromStdString(options_.pixelNmY)));
        return;
    }
    box->setEnabled(true);
    try {
        // Called just for its exception; the number itself is not needed here.
        StrToInt(text);
    } catch (const std::exception& error) {
        problem = QString::fromUtf8(error.what());
        bool fraction = false;
        const double um = box->text().toDouble(&fraction);
        if (pixelSize && fraction && um > 0)
            problem += tr("\nWhole micrometres here; for %1 µm give %2 nm in Export options "
                          "(Ctrl+E)")
                           .arg(box->text())
                           .arg(qRound64(um * 1000));
    }
    if (auto* rounded = dynamic_cast<RoundedEdit*>(box))
        rounded->SetProblem(problem);
    else
        box->setToolTip(problem);
}

// Returns up to count colours, the most frequent first; a picture with fewer distinct colours
// gives a shorter list, an empty one none.
std::vector<uint32_t> FrequentColours(const PreviewRaster& picture, size_t count) {
    std::unordered_map<uint32_t, size_t> seen;
    for (int32_t y = 0; y < picture.Height(); ++y) {
        // Rows start Stride() bytes apart, which can be more than three bytes per pixel, so the
        // pointer is worked out anew for each row. The cast comes before the product so that it is
        // formed in size_t and not in 32 bits.
        const uint8_t* row = picture.Data() + static_cast<size_t>(y) * picture.Stride();
        // Pixels are stored as blue, green, red, so the bytes are passed in reverse to Rgb.
        for (int32_t x = 0; x < picture.Width(); ++x, row += 3) ++seen[Rgb(row[2], row[1], row[0])];
    }
    std::vector<std::pair<size_t, uint32_t>> ranked;
    ranked.reserve(seen.size());
    for (const auto& [colour, n] : seen) ranked.emplace_back(n, colour);
    const size_t kept = std::min(count, ranked.size());
    std::partial_sort(ranked.begin(), ranked.begin() + static_cast<ptrdiff_t>(kept), ranked.end(),
                      [](const auto& a, const auto& b) {
                          // Equal counts are settled by the smaller colour number. Without that,
                          // the order would follow the hash map's iteration, and the same picture
                          // could give its colours, and so their layer numbers, in a different
                          // order.
                          return a.first != b.first ? a.first > b.first : a.second < b.second;
                      });
    std::vector<uint32_t> colours;
    for (size_t i = 0; i < kept; ++i) colours.push_back(ranked[i].second);
    return colours;
}

}  // namespace pixoran
