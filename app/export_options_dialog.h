// The export options dialog ("Export options...", Ctrl+E): every option of
// the converter a save can take, in group boxes of form rows, checked as the
// user types with the converter's own rules; and its hook-up to the window's
// tool bar (export_options.h tells which of the shared settings counts).
#pragma once

#include <QDialog>
#include <QObject>
#include <QString>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "export_options.h"
#include "pixoran/imaging/mask_modes.h"

class QAction;
class QCheckBox;
class QComboBox;
class QFormLayout;
class QGroupBox;
class QLabel;
class QLineEdit;
class QSlider;
class QSpinBox;
class QTableWidget;

namespace pixoran {

class ExportOptionsDialog : public QDialog {
    Q_OBJECT

  public:
    explicit ExportOptionsDialog(QWidget* parent = nullptr);

    // Shows `options` (the geometry and mode in effect), the polygons' node
    // budget and the tool bar's other settings, which the check takes.
    void SetOptions(const ExportOptions& options, const ToolBarValues& bar,
                    LayoutFormat likelyFormat);
    ExportOptions Options() const;
    // The polygons' node budget as typed.
    std::string NodeBudget() const;
    // The first problem of the options as shown, the converter's message; ""
    // when there is none.
    const std::string& Problem() const { return problem_; }

    // The picture's colours for "Colours of the picture", most frequent
    // first; unset: the button is disabled.
    std::function<std::vector<uint32_t>()> PictureColours;

    // Refuses to close with a problem: the message goes to the error box.
    void accept() override;

  private:
    QLineEdit* AddEdit(QFormLayout* form, const QString& caption, const char* option,
                       const QString& tip);
    void AddColourRow(const ColourLayerEntry& entry);
    void PickColour(int row);
    void AddPictureColours();
    // Enables what the chosen geometry and mode use, and checks the options.
    void Refresh();

    ToolBarValues bar_;
    LayoutFormat likelyFormat_ = LayoutFormat::Cif;
    std::string problem_;
    bool filling_ = false;
    // The fields by the converter's option they give, to mark the one a
    // problem names.
    std::map<std::string, QWidget*> fields_;

    QComboBox* geometry_;
    QLineEdit* nodeBudget_;
    QLineEdit* vertexLimit_;
    QLineEdit* smoothTolerance_;
    QLineEdit* halftoneCell_;
    QComboBox* dot_;
    QComboBox* grid_;
    QLineEdit* minWidth_;
    QLineEdit* minSpace_;
    QCheckBox* dotCells_;
    QLineEdit* curve_;
    QCheckBox* pixelInNm_;
    QLineEdit* pixelNmX_;
    QLineEdit* pixelNmY_;
    QComboBox* format_;
    QLineEdit* layer_;
    QLineEdit* cell_;
    QComboBox* anchor_;
    QLineEdit* offset_;
    QComboBox* mode_;
    QComboBox* bayerSize_;
    QSpinBox* levels_;
    QLineEdit* levelsAt_;
    QCheckBox* cumulative_;
    QCheckBox* layerPerLevel_;
    QCheckBox* doseDatatypes_;
    QLineEdit* doses_;
    QLineEdit* doseTable_;
    QTableWidget* colours_;
    QWidget* colourButtons_;
    QWidget* fromPicture_;
    QLabel* problemLabel_;
};

// The dialog's hook-up to the window: the action that opens it, the tool
// bar's controls it agrees with, and the job's options of a save.
class ExportOptionsControl : public QObject {
    Q_OBJECT

  public:
    struct ToolBar {
        QComboBox* mode;
        QSlider* threshold;
        QCheckBox* invert;
        QCheckBox* polygons;
        QLineEdit* pixelSize;
        QLineEdit* maxNodes;
    };
    // Adds the action to `window`; with a store, the options of the last
    // save are read from it and each save's are written to it.
    ExportOptionsControl(QWidget& window, const ToolBar& bar, QSettings* store);

    QAction* action() const { return action_; }
    // The dialog's options as they stand (not the tool bar's share).
    const ExportOptions& options() const { return options_; }

    // The mode a preview shows and a save writes, with the threshold and
    // invert of the settings. Throws UsageError for a colour list that names
    // no layer it could take.
    MaskMode PreviewMode(int32_t threshold, bool invert) const;
    // The job's options of a save, and remembers them as the last save's.
    // `bar` holds the tool bar's settings as ReadSettings left them.
    JobOptions SaveOptions(const std::string& input, const std::string& output,
                           LayoutFormat filterFormat, int32_t threshold, bool invert,
                           const std::string& pixelSizeText, const std::string& maxNodesText);
    // The format the options name, if any.
    std::optional<LayoutFormat> ChosenFormat() const;
    // For the views' tool tip in a grey-level mode: "band 3 of 6, layer L3"
    // for a pixel of that brightness; "" in the other modes.
    QString BandText(int brightness, int32_t threshold, bool invert,
                     LayoutFormat likelyFormat) const;

    // Where the dialog's format guess comes from, and the picture's colours.
    std::function<LayoutFormat()> LikelyFormat;
    std::function<std::vector<uint32_t>()> PictureColours;
    // Called after the dialog changed what the preview shows.
    std::function<void()> Changed;
    // Stands in for the modal dialog when set (tests): given the dialog as
    // it opens, it returns whether the user confirmed.
    std::function<bool(ExportOptionsDialog&)> Runner;

  public slots:
    // "Export options...": the dialog, then its options taken.
    void openDialog();

  private:
    ToolBarValues Values() const;
    // Enables the controls the chosen mode takes, marks bad numbers.
    void showModeControls();
    void checkNumberBox(QLineEdit* box, bool pixelSize);

    ToolBar bar_;
    QSettings* store_;
    QAction* action_;
    ExportOptionsDialog* dialog_ = nullptr;
    ExportOptions options_;
};

// The picture's colours, most frequent first, at most `count` of them.
std::vector<uint32_t> FrequentColours(const PreviewRaster& picture, size_t count);

}  // namespace pixoran
