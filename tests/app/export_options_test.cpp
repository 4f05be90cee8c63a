// The export options dialog as a user drives it: saves through it write the
// converter's bytes for the same options, the last save's options come back
// at the next run while the tool bar starts as always, and refused entries
// show the converter's own message. Also the tool bar's hints: bad numbers
// marked as typed, the slider off where the mode takes no threshold, the
// band and layer of a pixel in the views' tool tip.
#include <QDialog>
#include <QFileInfo>
#include <QFormLayout>
#include <QGuiApplication>
#include <QLabel>
#include <QProcess>
#include <QPushButton>
#include <QScopeGuard>
#include <QSpinBox>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QtTest>
#include <memory>
#include <tuple>

#include "app_test_support.h"
#include "export_options_dialog.h"
#include "pixoran/core/errors.h"

using namespace pixoran;
using namespace pixoran::test;

namespace {

// The field of the form row captioned `caption` ("Layer:"), or the check
// box whose text starts with it; null when the dialog has neither.
QWidget* Field(QDialog& dialog, const QString& caption) {
    for (QFormLayout* form : dialog.findChildren<QFormLayout*>()) {
        for (int row = 0; row < form->rowCount(); ++row) {
            QLayoutItem* label = form->itemAt(row, QFormLayout::LabelRole);
            QLayoutItem* field = form->itemAt(row, QFormLayout::FieldRole);
            auto* text = label != nullptr ? qobject_cast<QLabel*>(label->widget()) : nullptr;
            if (text != nullptr && field != nullptr && text->text().remove('&') == caption)
                return field->widget();
        }
    }
    for (QCheckBox* check : dialog.findChildren<QCheckBox*>())
        if (check->text().startsWith(caption)) return check;
    return nullptr;
}

// Sets the dialog's fields as "Caption=value" says: a text typed, an item or
// a number chosen, a box ticked ("on") or not; "Colours of the picture"
// pressed for "picture colours", and "colour N=LAYER" types the layer of
// the table's row N (from 1).
void Fill(QDialog& dialog, const QStringList& settings) {
    for (const QString& setting : settings) {
        const qsizetype eq = setting.indexOf('=');
        const QString caption = eq < 0 ? setting : setting.left(eq);
        const QString value = setting.mid(eq + 1);
        if (caption == QLatin1String("picture colours")) {
            for (QPushButton* button : dialog.findChildren<QPushButton*>())
                if (button->text() == QLatin1String("Colours of the picture")) button->click();
            continue;
        }
        if (caption.startsWith(QLatin1String("colour "))) {
            auto* table = dialog.findChild<QTableWidget*>();
            QVERIFY(table != nullptr);
            QTableWidgetItem* layer = table->item(caption.mid(7).toInt() - 1, 1);
            QVERIFY2(layer != nullptr, qPrintable(caption));
            layer->setText(value);
            continue;
        }
        QWidget* field = Field(dialog, caption);
        QVERIFY2(field != nullptr, qPrintable(caption));
        QVERIFY2(field->isEnabled(), qPrintable(caption + " is disabled"));
        if (auto* edit = qobject_cast<QLineEdit*>(field)) {
            edit->selectAll();
            QTest::keyClicks(edit, value);
            if (value.isEmpty()) edit->clear();
        } else if (auto* box = qobject_cast<QComboBox*>(field)) {
            const int item = box->findText(value);
            QVERIFY2(item >= 0, qPrintable(caption + ": no item " + value));
            box->setCurrentIndex(item);
        } else if (auto* spin = qobject_cast<QSpinBox*>(field)) {
            spin->setValue(value.toInt());
        } else if (auto* check = qobject_cast<QCheckBox*>(field)) {
            check->setChecked(value == QLatin1String("on"));
        } else {
            QFAIL(qPrintable("no way to set " + caption));
        }
    }
}

// The ramp of the window's byte tests, in colours: grey levels and
// thresholds find every brightness in it.
PreviewRaster ChipPicture() {
    return MakePicture(90, 40, [](int32_t x, int32_t y) {
        const auto v = static_cast<uint8_t>((x * 3 + y * 5) % 256);
        return Rgb(v, static_cast<uint8_t>(255 - v), v);
    });
}

// Three flat colours, most of red, then green, then blue.
PreviewRaster ThreeColours() {
    return MakePicture(30, 20, [](int32_t, int32_t y) {
        return y < 10 ? Rgb(255, 0, 0) : y < 16 ? Rgb(0, 255, 0) : Rgb(0, 0, 255);
    });
}

// The converter's message for these arguments: its first line without the
// program's name; "" when it succeeds.
QString ConverterMessage(const QStringList& arguments) {
    QProcess convert;
    convert.start(QStringLiteral(PIXORAN_CONVERT), arguments);
    if (!convert.waitForFinished(60000)) return QStringLiteral("(no end)");
    if (convert.exitCode() == 0) return {};
    QString line = QString::fromUtf8(convert.readAllStandardError()).section('\n', 0, 0);
    return line.mid(line.indexOf(QLatin1String(": ")) + 2);
}

}  // namespace

class ExportOptionsTest : public QObject {
    Q_OBJECT

  private:
    std::unique_ptr<QTemporaryDir> dir_;
    std::unique_ptr<RecordedErrors> errors_;

    QString PathOf(const QString& name) const { return dir_->filePath(name); }

    std::unique_ptr<MainWindow> NewWindow(bool withStore) {
        std::unique_ptr<QSettings> store;
        if (withStore)
            store = std::make_unique<QSettings>(PathOf(QStringLiteral("settings.ini")),
                                                QSettings::IniFormat);
        auto window = std::make_unique<MainWindow>(std::move(store));
        window->show();
        return window;
    }

    // Opens the export options, fills them and presses OK; true when the
    // dialog closed.
    static bool SetOptions(MainWindow& window, const QStringList& settings) {
        bool closed = false;
        window.exportOptions().Runner = [&](ExportOptionsDialog& dialog) {
            Fill(dialog, settings);
            dialog.accept();
            closed = dialog.result() == QDialog::Accepted;
            return closed;
        };
        window.exportOptions().openDialog();
        return closed;
    }

    // Opens `picture` as the command line does; the open runs on a worker.
    static void Open(MainWindow& window, const QString& picture) {
        window.openPictureFile(picture);
        QVERIFY(QTest::qWaitFor([&] { return !window.isBusy(); }, 60000));
        QVERIFY(window.hasPicture());
    }

    static void Save(MainWindow& window, const QString& path) {
        window.saveDialog().Runner = [path](FileDialog& dialog) {
            dialog.FileName = path;
            return true;
        };
        window.savePicture();
        QVERIFY(
            QTest::qWaitFor([&] { return !WindowControls(window).progress->isVisible(); }, 60000));
    }

    // The converter's file for `arguments`, picture and output added.
    QByteArray Converted(const QStringList& arguments, const QString& picture,
                         const QString& suffix) {
        const QString reference = PathOf(QStringLiteral("converted.") + suffix);
        QFile::remove(reference);
        const QString message = ConverterMessage(arguments + QStringList{picture, reference});
        if (!message.isEmpty()) return message.toUtf8();
        return QByteArray::fromStdString(ReadBytes(reference));
    }

  private slots:
    void init() {
        dir_ = std::make_unique<QTemporaryDir>();
        QVERIFY(dir_->isValid());
        errors_ = std::make_unique<RecordedErrors>();
        qputenv("SOURCE_DATE_EPOCH", "1700000000");
    }

    void cleanup() {
        qunsetenv("SOURCE_DATE_EPOCH");
        errors_.reset();
        dir_.reset();
        QVERIFY(QGuiApplication::overrideCursor() == nullptr);
    }

    // A save through the dialog writes the bytes the converter writes for
    // the same options; the tool bar's pixel size is 7 and its slider at 95
    // (which grey levels and colour layers do not take).
    void savesWhatTheConverterWrites_data() {
        QTest::addColumn<bool>("colourPicture");
        QTest::addColumn<bool>("polygons");
        QTest::addColumn<QStringList>("dialog");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QStringList>("options");
        const QStringList threshold{"--threshold", "95"};
        const QStringList um{"--pixel-size", "7"};
        QTest::newRow("outlines with a vertex limit, CIF")
            << false << false
            << QStringList{"Geometry:=Merged outlines", "Outline vertex limit:=300"} << "out.cif"
            << threshold + um + QStringList{"--outlines", "--max-nodes", "300"};
        QTest::newRow("rectangles, Bayer 4, OASIS")
            << false << false
            << QStringList{"Geometry:=Merged rectangles", "Mode:=Bayer dither",
                           "Bayer matrix:=4 × 4"}
            << "out.oas" << threshold + um + QStringList{"--rectangles", "--dither", "bayer4"};
        QTest::newRow("polygons from the tool bar, Bayer 2, CIF")
            << false << true << QStringList{"Mode:=Bayer dither", "Bayer matrix:=2 × 2"}
            << "out.cif" << threshold + um + QStringList{"--polygons", "--dither", "bayer2"};
        QTest::newRow("smooth, 20 cumulative levels, GDSII")
            << false << false
            << QStringList{"Geometry:=Smooth outlines", "Smoothing tolerance (px):=0.8",
                           "Mode:=Grey levels", "Grey levels:=20", "Cumulative=on"}
            << "out.gds" << um + QStringList{"--smooth", "0.8", "--levels", "20", "--cumulative"};
        QTest::newRow("halftone circles on hex cells with rules, GDSII")
            << false << false << QStringList{"Geometry:=Halftone dots", "Halftone cell (px):=5",
                                             "Dot shape:=circle",       "Dot grid:=hex",
                                             "Min. width (nm):=2000",   "Min. space (nm):=1500"}
            << "out.gds"
            << threshold + um + QStringList{"--halftone",     "5",   "--dot",          "circle",
                                            "--grid",         "hex", "--min-width-nm", "2000",
                                            "--min-space-nm", "1500"};
        QTest::newRow("halftone circles as cells by reference, OASIS")
            << false << false
            << QStringList{"Geometry:=Halftone dots", "Dot shape:=circle",
                           "Each distinct dot a cell (GDSII, OASIS)=on"}
            << "out.oas"
            << threshold + um + QStringList{"--halftone", "4", "--dot", "circle", "--hierarchy"};
        QTest::newRow("levels at edges, a layer per level, placed, GDSII")
            << false << true
            << QStringList{"Mode:=Grey levels at edges",
                           "Band edges:=40,100,200",
                           "One layer number per level=on",
                           "Layer:=5/2",
                           "Cell name:=CHIP_A",
                           "Anchor:=center",
                           "Offset (nm):=-500,2500"}
            << "out.gds"
            << um + QStringList{"--polygons", "--levels-at", "40,100,200",  "--layer-per-level",
                                "--layer",    "5/2",         "--cell",      "CHIP_A",
                                "--anchor",   "center",      "--offset-nm", "-500,2500"};
        QTest::newRow("Floyd-Steinberg, pixels of 250 × 400 nm, OASIS")
            << false << false
            << QStringList{"Mode:=Floyd-Steinberg", "Pixel size in nanometres=on",
                           "Pixel width (nm):=250", "Pixel height (nm):=400"}
            << "out.oas"
            << threshold + QStringList{"--dither", "floyd-steinberg", "--pixel-nm", "250,400"};
        QTest::newRow("256 levels in the chosen format, no extension")
            << false << false
            << QStringList{"Mode:=Grey levels", "Grey levels:=256", "Format:=GDSII", "Layer:=7"}
            << "out.layout"
            << um + QStringList{"--levels", "256", "--format", "gds", "--layer", "7"};
        QTest::newRow("dose datatypes, GDSII")
            << false << false
            << QStringList{"Mode:=Grey levels", "Grey levels:=4", "Dose datatypes=on",
                           "Doses:=0.5,1,1.25", "Layer:=9"}
            << "out.gds"
            << um + QStringList{"--levels", "4", "--dose-datatypes", "--doses", "0.5,1,1.25",
                                "--layer",  "9"};
        QTest::newRow("colour layers of the picture's colours, CIF")
            << true << false
            << QStringList{"Mode:=Colour layers", "picture colours", "colour 1=L1", "colour 2=L2",
                           "colour 3=none"}
            << "out.cif"
            << um + QStringList{"--colour-layers", "#FF0000=L1,#00FF00=L2,#0000FF=none"};
    }

    void savesWhatTheConverterWrites() {
        QFETCH(bool, colourPicture);
        QFETCH(bool, polygons);
        QFETCH(QStringList, dialog);
        QFETCH(QString, name);
        QFETCH(QStringList, options);
        const QString picture = PathOf(QStringLiteral("chip.bmp"));
        WriteBitmap(colourPicture ? ThreeColours() : ChipPicture(), picture);
        std::unique_ptr<MainWindow> window = NewWindow(false);
        WindowControls ui(*window);
        Open(*window, picture);
        ui.pixelSize->setText(QStringLiteral("7"));
        QTest::keyClick(ui.threshold, Qt::Key_PageDown);
        if (polygons) ui.polygons->setChecked(true);
        QVERIFY(SetOptions(*window, dialog));
        // The tool bar shows the shared settings as chosen.
        QCOMPARE(ui.polygons->isChecked(), options.contains(QStringLiteral("--polygons")));
        const QString path = PathOf(name);
        Save(*window, path);
        QVERIFY2(errors_->texts.isEmpty(), qPrintable(errors_->texts.join('\n')));
        const QByteArray written = QByteArray::fromStdString(ReadBytes(path));
        QVERIFY(!written.isEmpty());
        QCOMPARE(written, Converted(options, picture, QFileInfo(name).suffix()));
    }

    // The options of the last save come back in the next run; the tool
    // bar's settings start as always.
    void offersTheLastSavesOptionsAgain() {
        const QString picture = PathOf(QStringLiteral("chip.bmp"));
        WriteBitmap(ChipPicture(), picture);
        const QStringList chosen{"Geometry:=Merged outlines", "Layer:=3/1", "Anchor:=top-right",
                                 "Mode:=Bayer dither", "Bayer matrix:=4 × 4"};
        QByteArray first;
        {
            std::unique_ptr<MainWindow> window = NewWindow(true);
            Open(*window, picture);
            QVERIFY(SetOptions(*window, chosen));
            Save(*window, PathOf(QStringLiteral("first.gds")));
            first = QByteArray::fromStdString(ReadBytes(PathOf(QStringLiteral("first.gds"))));
            // Chosen but not saved: not kept.
            QVERIFY(SetOptions(*window, {"Layer:=8/8"}));
        }
        QVERIFY(!first.isEmpty());
        std::unique_ptr<MainWindow> window = NewWindow(true);
        WindowControls ui(*window);
        QCOMPARE(ui.mode->currentIndex(), 0);
        QCOMPARE(ui.mode->count(), 18);
        QVERIFY(!ui.polygons->isChecked());
        QCOMPARE(ui.pixelSize->text(), QStringLiteral("10"));
        QCOMPARE(ui.threshold->value(), 127);
        // The dialog offers the saved options; only the mode is the tool
        // bar's, and choosing Bayer again finds its size kept.
        ExportOptions offered;
        window->exportOptions().Runner = [&](ExportOptionsDialog& dialog) {
            offered = dialog.Options();
            return false;
        };
        window->exportOptions().openDialog();
        QCOMPARE(offered.geometry, ExportGeometry::Outlines);
        QCOMPARE(offered.layer, std::string("3/1"));
        QCOMPARE(offered.anchor, std::string("top-right"));
        QCOMPARE(offered.mode, ExportMode::Threshold);
        QCOMPARE(offered.bayerSize, 4);
        Open(*window, picture);
        QVERIFY(SetOptions(*window, {"Mode:=Bayer dither"}));
        Save(*window, PathOf(QStringLiteral("second.gds")));
        QVERIFY2(errors_->texts.isEmpty(), qPrintable(errors_->texts.join('\n')));
        QCOMPARE(QByteArray::fromStdString(ReadBytes(PathOf(QStringLiteral("second.gds")))), first);
        QCOMPARE(first, Converted({"--outlines", "--layer", "3/1", "--anchor", "top-right",
                                   "--dither", "bayer4"},
                                  picture, QStringLiteral("gds")));
    }

    // Every option survives the settings store, none left at its default.
    void storeKeepsEveryOption() {
        ExportOptions o;
        o.geometry = ExportGeometry::Halftone;
        o.vertexLimit = "500";
        o.smoothTolerance = "1.5";
        o.halftoneCell = "9";
        o.dot = "circle";
        o.grid = "hex";
        o.minWidthNm = "120";
        o.minSpaceNm = "130";
        o.dotCells = true;
        o.curveFile = "/data/curve, v2.txt";
        o.pixelInNm = true;
        o.pixelNmX = "250";
        o.pixelNmY = "350";
        o.format = "oasis";
        o.layer = "4/5";
        o.cell = "TOP_2";
        o.anchor = "top";
        o.offsetNm = "-10,20";
        o.mode = ExportMode::ColourLayers;
        o.bayerSize = 16;
        o.levels = 200;
        o.levelsAt = "10,20";
        o.cumulative = true;
        o.layerPerLevel = true;
        o.doseDatatypes = true;
        o.doses = "1,2";
        o.doseTable = "doses.tsv";
        o.colours = {{Rgb(0x12, 0x34, 0x56), "L7"}, {Rgb(255, 255, 255), "none"}};
        QVERIFY(!(o == ExportOptions{}));
        {
            QSettings store(PathOf(QStringLiteral("kept.ini")), QSettings::IniFormat);
            WriteExportOptions(store, o);
        }
        QSettings store(PathOf(QStringLiteral("kept.ini")), QSettings::IniFormat);
        QVERIFY(ReadExportOptions(store) == o);
        QCOMPARE(ColourListText(o.colours), std::string("#123456=L7,#FFFFFF=none"));
    }

    // A format chosen in the options is the save dialog's: its filter, and
    // the extension of the name it offers, also for a later save.
    void saveDialogOffersTheChosenFormat() {
        const QString picture = PathOf(QStringLiteral("chip.bmp"));
        WriteBitmap(ChipPicture(), picture);
        std::unique_ptr<MainWindow> window = NewWindow(false);
        Open(*window, picture);
        Save(*window, PathOf(QStringLiteral("first.cif")));
        for (const auto& [format, suffix, filter] :
             {std::tuple{"OASIS", "oas", 3}, std::tuple{"GDSII", "gds", 2}}) {
            QVERIFY(SetOptions(*window, {QStringLiteral("Format:=") + format}));
            QString offered;
            window->saveDialog().Runner = [&](FileDialog& dialog) {
                offered = dialog.FileName;
                return false;
            };
            window->savePicture();
            QCOMPARE(QFileInfo(offered).suffix(), QString::fromLatin1(suffix));
            QCOMPARE(window->saveDialog().FilterIndex, filter);
        }
        QVERIFY(errors_->texts.isEmpty());
    }

    // OK with a refused entry shows the converter's message for the same
    // option in the error box and keeps the dialog open; nothing changes.
    void refusesWhatTheConverterRefuses_data() {
        QTest::addColumn<QStringList>("dialog");
        QTest::addColumn<QStringList>("options");
        QTest::newRow("layer number") << QStringList{"Format:=GDSII", "Layer:=40000"}
                                      << QStringList{"--format", "gds", "--layer", "40000"};
        QTest::newRow("smoothing tolerance")
            << QStringList{"Geometry:=Smooth outlines", "Smoothing tolerance (px):=20"}
            << QStringList{"--smooth", "20"};
        QTest::newRow("halftone cell")
            << QStringList{"Geometry:=Halftone dots", "Halftone cell (px):=0"}
            << QStringList{"--halftone", "0"};
        QTest::newRow("band edges")
            << QStringList{"Mode:=Grey levels at edges", "Band edges:=100,50"}
            << QStringList{"--levels-at", "100,50"};
        QTest::newRow("offset") << QStringList{"Offset (nm):=1.5,2"}
                                << QStringList{"--offset-nm", "1.5,2"};
        QTest::newRow("CIF pixel size")
            << QStringList{"Format:=CIF", "Pixel size in nanometres=on", "Pixel width (nm):=15",
                           "Pixel height (nm):=15"}
            << QStringList{"--format", "cif", "--pixel-nm", "15"};
        QTest::newRow("cell name") << QStringList{"Format:=OASIS", "Cell name:=no spaces"}
                                   << QStringList{"--format", "oasis", "--cell", "no spaces"};
        QTest::newRow("doses") << QStringList{"Mode:=Grey levels", "Grey levels:=3",
                                              "Dose datatypes=on", "Doses:=1", "Format:=GDSII"}
                               << QStringList{"--levels", "3",  "--dose-datatypes", "--doses", "1",
                                              "--format", "gds"};
    }

    void refusesWhatTheConverterRefuses() {
        QFETCH(QStringList, dialog);
        QFETCH(QStringList, options);
        std::unique_ptr<MainWindow> window = NewWindow(false);
        const ExportOptions before = window->exportOptions().options();
        QVERIFY(!SetOptions(*window, dialog));
        // With --format the output's name has no extension to contradict it.
        const QString output =
            PathOf(options.contains(QStringLiteral("--format")) ? "out" : "out.gds");
        const QString message =
            ConverterMessage(options + QStringList{PathOf(QStringLiteral("none.bmp")), output});
        QVERIFY(!message.isEmpty());
        // As the error box words every message: with its final full stop.
        QCOMPARE(errors_->texts,
                 QStringList{QString::fromStdString(ErrorBoxText(message.toStdString()))});
        QVERIFY(window->exportOptions().options() == before);
    }

    // The tool bar's number boxes tell at once when their text is no
    // number, and the slider is off in the modes that take no threshold.
    void toolBarTellsWhatItWillNotTake() {
        std::unique_ptr<MainWindow> window = NewWindow(false);
        WindowControls ui(*window);
        for (QLineEdit* box : {ui.pixelSize, ui.maxNodes}) {
            auto* edit = dynamic_cast<RoundedEdit*>(box);
            QVERIFY(edit != nullptr);
            edit->clear();
            QTest::keyClicks(edit, QStringLiteral("2x"));
            QCOMPARE(edit->Problem(), QStringLiteral("''2x'' is not a valid integer value"));
            QCOMPARE(edit->toolTip(), edit->Problem());
            edit->clear();
            QTest::keyClicks(edit, QStringLiteral("$1F"));
            QVERIFY(edit->Problem().isEmpty());
        }
        ui.pixelSize->setText(QStringLiteral("0.25"));
        QVERIFY(dynamic_cast<RoundedEdit*>(ui.pixelSize)->Problem().contains("250 nm"));

        const struct {
            int item;
            bool threshold;
        } modes[] = {{0, true}, {1, true}, {2, true}, {3, false}, {17, false}};
        for (const auto& [item, threshold] : modes) {
            ui.mode->setCurrentIndex(item);
            QCOMPARE(ui.threshold->isEnabled(), threshold);
        }
    }

    // In a grey-level mode the views' tool tip names the pixel's band (of
    // brightness × N / 256) and the layer a save puts it on: band k on
    // layer k, the brightest band on none.
    void viewsTellTheBandAndLayerOfAPixel() {
        const QString picture = PathOf(QStringLiteral("ramp.bmp"));
        WriteBitmap(GreyRamp(256, 2), picture);
        std::unique_ptr<MainWindow> window = NewWindow(false);
        WindowControls ui(*window);
        Open(*window, picture);
        ui.mode->setCurrentIndex(5);           // 4 grey levels
        window->saveDialog().FilterIndex = 2;  // GDSII: layer 1, datatypes 0, 1, 2
        for (const int x : {0, 63, 64, 150, 191, 192, 255}) {
            const int band = x * 4 / 256;
            const QString expected =
                band == 3 ? QStringLiteral("band 4 of 4, background")
                          : QStringLiteral("band %1 of 4, layer 1/%2").arg(band + 1).arg(band);
            const QString tip = window->viewInfoText(QPoint(x, 0));
            QVERIFY2(tip.endsWith(expected), qPrintable(tip));
        }
        ui.mode->setCurrentIndex(0);
        QVERIFY(!window->viewInfoText(QPoint(0, 0)).contains(QStringLiteral("band")));
    }
};

QTEST_MAIN(ExportOptionsTest)
#include "export_options_test.moc"
