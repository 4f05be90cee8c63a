// The file dialogs: the filter conversion and the settings each Qt dialog
// receives, and Execute's result with the test seam.
#include "file_dialog.h"

#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QTemporaryDir>
#include <QtTest>

#include "main_window.h"

using namespace pixoran;

// Configure is checked on QFileDialog objects that are never executed, so the settings can be read
// back without user input. Execute is reached only through Runner, which answers in place of the
// user.
class FileDialogTest : public QObject {
    Q_OBJECT

  private slots:
    // The input is one string of description and pattern list in turn, split at "|"; the result is
    // one Qt name filter for each pair.
    void convertsPairsIntoNameFilters_data() {
        QTest::addColumn<QString>("pairs");
        QTest::addColumn<QStringList>("filters");
        // The patterns are appended even when the description already names them in brackets. Qt
        // takes the last bracket as the pattern list, so the first one stays mere description.
        QTest::newRow("one entry")
            << "CIF files (*.cif)|*.cif" << QStringList{"CIF files (*.cif) (*.cif)"};
        // Semicolons between patterns become blanks, as Qt expects. The empty piece after the last
        // semicolon must not leave a blank before the closing bracket.
        QTest::newRow("trailing semicolon dropped")
            << "All (*.a;*.b)|*.a;*.b;|B (*.b)|*.b"
            << QStringList{"All (*.a;*.b) (*.a *.b)", "B (*.b) (*.b)"};
        QTest::newRow("description without patterns") << "Nothing" << QStringList{"Nothing ()"};
    }

    void convertsPairsIntoNameFilters() {
        QFETCH(QString, pairs);
        QFETCH(QStringList, filters);
        const QByteArray bytes = pairs.toUtf8();
        // The view passed in only points into the bytes, so the array is a named local that
        // outlives the call.
        QCOMPARE(NameFiltersFromPairs(
                     std::string_view(bytes.constData(), static_cast<size_t>(bytes.size()))),
                 filters);
    }

    void openDialogShowsTheNineDescriptionsExactly() {
        MainWindow window;
        QFileDialog dialog;
        window.openDialog().Configure(dialog);
        QCOMPARE(dialog.acceptMode(), QFileDialog::AcceptOpen);
        // A typed name of a missing file passes; the loader reports it.
        QCOMPARE(dialog.fileMode(), QFileDialog::AnyFile);
        QVERIFY(dialog.defaultSuffix().isEmpty());
        // With this option Qt hides the last bracket of each filter, which holds the appended
        // patterns. Otherwise the box would show them twice, once from the description.
        QVERIFY(dialog.testOption(QFileDialog::HideNameFilterDetails));
        const QStringList filters = dialog.nameFilters();
        QCOMPARE(filters.size(), 9);
        QCOMPARE(filters[0],
                 QStringLiteral("All (*.gif;*.png;*.jpg;*.jpeg;*.bmp;*.tif;*.tiff;*.ico) "
                                "(*.gif *.png *.jpg *.jpeg *.bmp *.tif *.tiff *.ico)"));
        // These eight follow the "All" entry, so rest[i] is compared with filters[i + 1].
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

    void saveDialogAddsCifAndAsksBeforeReplacing() {
        MainWindow window;
        QFileDialog dialog;
        window.saveDialog().Configure(dialog);
        QCOMPARE(dialog.windowTitle(), QStringLiteral("Save as..."));
        QCOMPARE(dialog.acceptMode(), QFileDialog::AcceptSave);
        // Qt adds this suffix to a name typed without one: "mask" becomes "mask.cif".
        QCOMPARE(dialog.defaultSuffix(), QStringLiteral("cif"));
        QVERIFY(!dialog.testOption(QFileDialog::DontConfirmOverwrite));
        QCOMPARE(dialog.nameFilters(), (QStringList{"CIF files (*.cif) (*.cif)",
                                                    "GDSII files (*.gds) (*.gds *.gds2 *.gdsii)",
                                                    "OASIS files (*.oas) (*.oas *.oasis)"}));
    }

    void takesTheExtensionOfAFilterEntry() {
        const QString filter = QStringLiteral(
            "CIF files (*.cif)|*.cif|GDSII (*.gds;*.gds2)|*.gds;"
            "*.gds2|Any|*");
        // Entries count from 1, like FilterIndex, so entry 1 is the first pair and not the second.
        QCOMPARE(FilterExtension(filter, 1), QStringLiteral("cif"));
        // Where an entry lists several patterns the first one gives the extension: "*.gds;*.gds2"
        // yields "gds".
        QCOMPARE(FilterExtension(filter, 2), QStringLiteral("gds"));
        QCOMPARE(FilterExtension(filter, 3), QString());  // "*": no extension
        // Indexes outside the three entries, here 4 and 0, give an empty string instead of reading
        // past the list.
        QCOMPARE(FilterExtension(filter, 4), QString());
        QCOMPARE(FilterExtension(filter, 0), QString());
    }

    void findsTheChosenEntry() {
        const QString filter = QStringLiteral("CIF files (*.cif)|*.cif|GDSII (*.gds)|*.gds;*.gds2");
        // Both forms of a name must be found: the description alone, as a dialog with hidden
        // details reports it, and the description with the appended patterns.
        QCOMPARE(FilterIndexOf(filter, QStringLiteral("GDSII (*.gds)")), 2);
        QCOMPARE(FilterIndexOf(filter, QStringLiteral("GDSII (*.gds) (*.gds *.gds2)")), 2);
        QCOMPARE(FilterIndexOf(filter, QStringLiteral("CIF files (*.cif)")), 1);
        // 0 means not found, which cannot clash with an entry because entries count from 1.
        QCOMPARE(FilterIndexOf(filter, QStringLiteral("OASIS")), 0);
    }

    void startsTheSaveBesideThePicture() {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString pictures = dir.filePath(QStringLiteral("pictures"));
        const QString masks = dir.filePath(QStringLiteral("masks"));
        // The folders have to exist, since InitialSaveName chooses by whether the picture's folder
        // is there. The picture files themselves are never created, so only the folder counts.
        QVERIFY(QDir().mkpath(pictures) && QDir().mkpath(masks));
        // The last extension goes, earlier dots stay.
        QCOMPARE(InitialSaveName(pictures + QStringLiteral("/scan.old.PNG"), QStringLiteral("cif"),
                                 masks),
                 pictures + QStringLiteral("/scan.old.cif"));
        QCOMPARE(InitialSaveName(pictures + QStringLiteral("/chip.bmp"), QStringLiteral("gds"), {}),
                 pictures + QStringLiteral("/chip.gds"));
        // A picture whose folder is gone: the remembered save folder, if any.
        const QString gone = dir.filePath(QStringLiteral("gone/chip.bmp"));
        QCOMPARE(InitialSaveName(gone, QStringLiteral("cif"), masks),
                 masks + QStringLiteral("/chip.cif"));
        // Without a remembered folder the name stays beside the picture, even though that folder
        // does not exist.
        QCOMPARE(InitialSaveName(gone, QStringLiteral("cif"), {}),
                 dir.filePath(QStringLiteral("gone/chip.cif")));
    }

    void saveDialogFollowsTheChosenFormat() {
        QTemporaryDir dir;
        FileDialog save(FileDialog::Kind::Save, nullptr);
        save.Filter = QStringLiteral("CIF files (*.cif)|*.cif|GDSII files (*.gds)|*.gds");
        save.FilterIndex = 2;
        save.DefaultExt = QStringLiteral("gds");
        QFileDialog dialog;
        // Qt's own dialog builds its controls as child widgets, among them the format box looked
        // up below; a native dialog need not have one.
        dialog.setOption(QFileDialog::DontUseNativeDialog);
        save.Configure(dialog);
        QCOMPARE(dialog.selectedNameFilter(), QStringLiteral("GDSII files (*.gds)"));
        dialog.setDirectory(dir.path());
        dialog.selectFile(QStringLiteral("chip.gds"));
        auto* formats = dialog.findChild<QComboBox*>(QStringLiteral("fileTypeCombo"));
        QVERIFY(formats != nullptr);
        // As the box tells when the user picks the first format.
        formats->setCurrentIndex(0);
        // Qt emits activated and textActivated only for a choice made by the user, not for
        // setCurrentIndex, so the test emits both itself.
        emit formats->activated(0);
        emit formats->textActivated(formats->currentText());
        QCOMPARE(dialog.defaultSuffix(), QStringLiteral("cif"));
        // The name already entered changes with the format: chip.gds turns into chip.cif, in the
        // same folder.
        QCOMPARE(dialog.selectedFiles(), QStringList{dir.filePath(QStringLiteral("chip.cif"))});
    }

    void executeTakesTheRunnersAnswer() {
        FileDialog dialog(FileDialog::Kind::Save, nullptr);
        dialog.FileName = QStringLiteral("before.cif");
        // A refusing runner stands for Cancel: Execute must return false and leave FileName as it
        // was before.
        dialog.Runner = [](FileDialog&) { return false; };
        QVERIFY(!dialog.Execute(nullptr));
        QCOMPARE(dialog.FileName, QStringLiteral("before.cif"));
        // The runner receives the dialog by reference, so the name it stores is what the caller
        // finds after Execute.
        dialog.Runner = [](FileDialog& d) {
            d.FileName = QStringLiteral("/tmp/chosen.cif");
            return true;
        };
        QVERIFY(dialog.Execute(nullptr));
        QCOMPARE(dialog.FileName, QStringLiteral("/tmp/chosen.cif"));
    }
};

QTEST_MAIN(FileDialogTest)
#include "file_dialog_test.moc"
