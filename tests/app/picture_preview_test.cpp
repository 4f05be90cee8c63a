// The open dialog's picture pane: thumbnails made away from the dialog's
// thread with the loader's rules, the latest highlighted file winning.
#include "picture_preview.h"

#include <QDir>
#include <QFileDialog>
#include <QTemporaryDir>
#include <QtTest>

#include "app_test_support.h"
#include "file_dialog.h"
#include "main_window.h"

using namespace pixoran;
using namespace pixoran::test;

class PicturePreviewTest : public QObject {
    Q_OBJECT

  private:
    QTemporaryDir dir_;

    QString Picture(const QString& name, int32_t width, int32_t height) {
        const QString path = dir_.filePath(name);
        WriteBitmap(GreyRamp(width, height), path);
        return path;
    }

  private slots:
    void captionsTellTheSizeOrWhyNot() {
        Thumbnail thumbnail;
        thumbnail.pictureWidth = 320;
        thumbnail.pictureHeight = 200;
        QCOMPARE(ThumbnailCaption(thumbnail), QStringLiteral("320 × 200 pixels"));
        thumbnail.tooLarge = true;
        QCOMPARE(ThumbnailCaption(thumbnail), QStringLiteral("Too large to preview"));
    }

    void makesTheContentOfAFile() {
        const PreviewContent content =
            MakePreviewContent(Picture(QStringLiteral("ramp.bmp"), 320, 200), {});
        QCOMPARE(content.caption, QStringLiteral("320 × 200 pixels"));
        QCOMPARE(content.image.size(), QSize(160, 100));
        // The ramp's right end is white, its left end black.
        QCOMPARE(content.image.pixelColor(159, 50), QColor(255, 255, 255));
        QCOMPARE(content.image.pixelColor(0, 50), QColor(0, 0, 0));

        WriteBytes(dir_.filePath(QStringLiteral("broken.bmp")), "GIF89a");
        const PreviewContent broken =
            MakePreviewContent(dir_.filePath(QStringLiteral("broken.bmp")), {});
        QVERIFY(broken.image.isNull());
        QCOMPARE(broken.caption, QStringLiteral("Bitmap image is not valid."));
    }

    void showsTheLatestHighlightedFile() {
        PicturePreview preview(nullptr);
        const QString first = Picture(QStringLiteral("first.bmp"), 300, 40);
        const QString second = Picture(QStringLiteral("second.bmp"), 20, 50);
        preview.ShowFile(first);
        QCOMPARE(preview.Content().caption, QStringLiteral("Reading..."));
        QTRY_COMPARE(preview.Content().caption, QStringLiteral("300 × 40 pixels"));
        QCOMPARE(preview.Content().image.size(), QSize(160, 21));

        // Highlighted one after the other: the last one shows.
        preview.ShowFile(first);
        preview.ShowFile(second);
        QTRY_VERIFY(!preview.Busy());
        QCOMPARE(preview.Content().caption, QStringLiteral("20 × 50 pixels"));
        QTest::qWait(50);  // nothing of the first comes late
        QCOMPARE(preview.Content().caption, QStringLiteral("20 × 50 pixels"));
        QCOMPARE(preview.Content().image.size(), QSize(20, 50));

        // A folder, or nothing highlighted, shows nothing.
        preview.ShowFile(dir_.path());
        QVERIFY(preview.Content().caption.isEmpty());
        QVERIFY(preview.Content().image.isNull());

        // Past the limits: a note instead of a picture.
        preview.Options.maxPictureBytes = 1000;
        preview.ShowFile(first);
        QTRY_COMPARE(preview.Content().caption, QStringLiteral("Too large to preview"));
        QVERIFY(preview.Content().image.isNull());
    }

    void aPaneClosedWhileReadingLeavesNothingBehind() {
        const QString path = Picture(QStringLiteral("ramp.bmp"), 2000, 1500);
        for (int i = 0; i < 3; ++i) {
            auto preview = std::make_unique<PicturePreview>(nullptr);
            preview->ShowFile(path);
            preview->ShowFile(path);
        }
        QThreadPool::globalInstance()->waitForDone();
    }

    void theOpenDialogShowsThePane() {
        MainWindow window;
        QVERIFY(window.openDialog().Preview.has_value());
        QVERIFY(!window.saveDialog().Preview.has_value());
        QFileDialog dialog;
        window.openDialog().Configure(dialog);
        QVERIFY(dialog.testOption(QFileDialog::DontUseNativeDialog));
        // By name: the pane has no meta-object of its own for findChild's cast.
        auto* pane = dynamic_cast<PicturePreview*>(
            dialog.findChild<QWidget*>(QStringLiteral("PicturePreview")));
        QVERIFY(pane != nullptr);
        // As the dialog tells when the user highlights a file.
        const QString path = Picture(QStringLiteral("chip.bmp"), 64, 64);
        emit dialog.currentChanged(path);
        QTRY_VERIFY2(pane->Content().caption == QStringLiteral("64 × 64 pixels"),
                     qPrintable(pane->Content().caption));
        QCOMPARE(pane->Content().image.size(), QSize(64, 64));
    }
};

QTEST_MAIN(PicturePreviewTest)
#include "picture_preview_test.moc"
