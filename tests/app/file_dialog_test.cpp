// The file dialogs: the filter conversion and the settings each Qt dialog
// receives, and Execute's result with the test seam.
#include "file_dialog.h"

#include <QFileDialog>
#include <QtTest>

#include "main_window.h"

using namespace pixoran;

class FileDialogTest : public QObject {
    Q_OBJECT

  private slots:
    void convertsPairsIntoNameFilters_data() {
        QTest::addColumn<QString>("pairs");
        QTest::addColumn<QStringList>("filters");
        QTest::newRow("one entry")
            << "CIF files (*.cif)|*.cif" << QStringList{"CIF files (*.cif) (*.cif)"};
        QTest::newRow("trailing semicolon dropped")
            << "All (*.a;*.b)|*.a;*.b;|B (*.b)|*.b"
            << QStringList{"All (*.a;*.b) (*.a *.b)", "B (*.b) (*.b)"};
        QTest::newRow("description without patterns") << "Nothing" << QStringList{"Nothing ()"};
    }

    void convertsPairsIntoNameFilters() {
        QFETCH(QString, pairs);
        QFETCH(QStringList, filters);
        const QByteArray bytes = pairs.toUtf8();
        QCOMPARE(NameFiltersFromPairs(
                     std::string_view(bytes.constData(), static_cast<size_t>(bytes.size()))),
                 filters);
    }

    void openDialogShowsTheNineDescriptionsExactly() {
        TForm1 form;
        QFileDialog dialog;
        form.OpenPictureDialog1->Configure(dialog);
        QCOMPARE(dialog.acceptMode(), QFileDialog::AcceptOpen);
        // A typed name of a missing file passes; the loader reports it.
        QCOMPARE(dialog.fileMode(), QFileDialog::AnyFile);
        QVERIFY(dialog.defaultSuffix().isEmpty());
        QVERIFY(dialog.testOption(QFileDialog::HideNameFilterDetails));
        const QStringList filters = dialog.nameFilters();
        QCOMPARE(filters.size(), 9);
        QCOMPARE(filters[0],
                 QStringLiteral("All (*.gif;*.png;*.jpg;*.jpeg;*.bmp;*.tif;*.tiff;*.ico) "
                                "(*.gif *.png *.jpg *.jpeg *.bmp *.tif *.tiff *.ico)"));
        const char* rest[] = {
            "GIF Image (*.gif) (*.gif)",       "Portable Network Graphics (*.png) (*.png)",
            "JPEG Image File (*.jpg) (*.jpg)", "JPEG Image File (*.jpeg) (*.jpeg)",
            "Bitmaps (*.bmp) (*.bmp)",         "TIFF Images (*.tif) (*.tif)",
            "TIFF Images (*.tiff) (*.tiff)",   "Icons (*.ico) (*.ico)"};
        for (int i = 0; i < 8; ++i) QCOMPARE(filters[i + 1], QString::fromLatin1(rest[i]));
        // The first entry is preselected, and shown by its description alone.
        QCOMPARE(dialog.selectedNameFilter(),
                 QStringLiteral("All (*.gif;*.png;*.jpg;*.jpeg;*.bmp;*.tif;*.tiff;*.ico)"));
    }

    void saveDialogAddsCifAndDoesNotAskBeforeReplacing() {
        TForm1 form;
        QFileDialog dialog;
        form.SaveDialog1->Configure(dialog);
        QCOMPARE(dialog.windowTitle(), QStringLiteral("Save as..."));
        QCOMPARE(dialog.acceptMode(), QFileDialog::AcceptSave);
        QCOMPARE(dialog.defaultSuffix(), QStringLiteral("cif"));
        QVERIFY(dialog.testOption(QFileDialog::DontConfirmOverwrite));
        QCOMPARE(dialog.nameFilters(), (QStringList{"CIF files (*.cif) (*.cif)",
                                                    "GDSII files (*.gds) (*.gds *.gds2 *.gdsii)",
                                                    "OASIS files (*.oas) (*.oas *.oasis)"}));
    }

    void executeTakesTheRunnersAnswer() {
        TFileDialog dialog(TFileDialog::Kind::Save, nullptr);
        dialog.FileName = QStringLiteral("before.cif");
        dialog.Runner = [](TFileDialog&) { return false; };
        QVERIFY(!dialog.Execute(nullptr));
        QCOMPARE(dialog.FileName, QStringLiteral("before.cif"));
        dialog.Runner = [](TFileDialog& d) {
            d.FileName = QStringLiteral("/tmp/chosen.cif");
            return true;
        };
        QVERIFY(dialog.Execute(nullptr));
        QCOMPARE(dialog.FileName, QStringLiteral("/tmp/chosen.cif"));
    }
};

QTEST_MAIN(FileDialogTest)
#include "file_dialog_test.moc"
