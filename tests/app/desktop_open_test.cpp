// Opening from the desktop: what a drop offers, what the command line asks
// for, and a desktop entry that offers the tool for every kind it reads.
#include "desktop_open.h"

#include <QDir>
#include <QFile>
#include <QMimeDatabase>
#include <QTemporaryDir>
#include <QUrl>
#include <QtTest>
#include <set>

#include "main_window.h"

using namespace pixoran;

// The drop and command line tests are table-driven: the slot ending in _data lists the rows, and
// the slot of the same name runs once per row. The desktop entry test compares two lists in both
// directions, so neither the entry nor the open dialog can gain a kind of picture alone.
class DesktopOpenTest : public QObject {
    Q_OBJECT

  private:
    // Shared by the rows of the drop test. No file is created in it, so the accepted rows name
    // paths that do not exist; only the folder row points at something real.
    QTemporaryDir dir_;

  private slots:
    void takesOneLocalFileFromADrop_data() {
        QTest::addColumn<QList<QUrl>>("urls");
        QTest::addColumn<QString>("text");  // null: none
        QTest::addColumn<QString>("file");  // empty: refused
        const QString picture = dir_.filePath(QStringLiteral("chip scan.png"));
        const QString other = dir_.filePath(QStringLiteral("other.bmp"));
        // A null string, unlike "", tells the test to put no text in the drop at all.
        const QString none;
        QTest::newRow("a file from a file manager")
            << QList<QUrl>{QUrl::fromLocalFile(picture)} << none << picture;
        QTest::newRow("any kind: the loader judges it")
            << QList<QUrl>{QUrl::fromLocalFile(dir_.filePath(QStringLiteral("notes.txt")))} << none
            << dir_.filePath(QStringLiteral("notes.txt"));
        // Refused as a whole: the first file is not taken in place of both.
        QTest::newRow("two files")
            << QList<QUrl>{QUrl::fromLocalFile(picture), QUrl::fromLocalFile(other)} << none << "";
        QTest::newRow("a folder") << QList<QUrl>{QUrl::fromLocalFile(dir_.path())} << none << "";
        QTest::newRow("a web address")
            << QList<QUrl>{QUrl(QStringLiteral("https://example.org/chip.png"))} << none << "";
        QTest::newRow("a remote share")
            << QList<QUrl>{QUrl(QStringLiteral("sftp://host/chip.png"))} << none << "";
        // toString() leaves the space in the name unencoded, and the line end that follows the URL
        // has to be dropped before the path matches.
        QTest::newRow("a file URL as text")
            << QList<QUrl>{} << QUrl::fromLocalFile(picture).toString() + QStringLiteral("\r\n")
            << picture;
        QTest::newRow("a path as text") << QList<QUrl>{} << picture << picture;
        // Refused even though the same text would be a valid file on the command line, where the
        // current folder is the base.
        QTest::newRow("a relative path as text") << QList<QUrl>{} << "chip.png"
                                                 << "";
        QTest::newRow("two lines of text")
            << QList<QUrl>{} << picture + QStringLiteral("\n") + other << "";
        QTest::newRow("nothing") << QList<QUrl>{} << none << "";
    }

    void takesOneLocalFileFromADrop() {
        QFETCH(QList<QUrl>, urls);
        QFETCH(QString, text);
        QFETCH(QString, file);
        QVERIFY(dir_.isValid());
        QMimeData data;
        // Only what the row has is set, so DroppedPictureFile also meets data that lacks URLs,
        // text or both.
        if (!urls.isEmpty()) data.setUrls(urls);
        if (!text.isNull()) data.setText(text);
        const std::optional<QString> taken = DroppedPictureFile(data);
        // A path taken by mistake is printed in the failure. In the other branch a refusal becomes
        // a null string, which cannot equal the non-empty path expected.
        if (file.isEmpty())
            QVERIFY2(!taken, qPrintable(taken.value_or(QString())));
        else
            QCOMPARE(taken.value_or(QString()), file);
    }

    void readsTheCommandLine_data() {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<int>("action");
        QTest::addColumn<QString>("result");  // the file, or the start of the text
        using Action = StartRequest::Action;
        // Relative file arguments are expected as absolute paths below this folder.
        const QString cwd = QDir::currentPath();
        // The first argument is the program's own name, so this row has no file and expects a
        // plain start with an empty pictureFile.
        QTest::newRow("nothing") << QStringList{"pixoran"} << int(Action::Run) << "";
        QTest::newRow("an absolute file")
            << QStringList{"pixoran", "/data/chip.png"} << int(Action::Run) << "/data/chip.png";
        QTest::newRow("a relative file") << QStringList{"pixoran", "masks/chip.png"}
                                         << int(Action::Run) << cwd + "/masks/chip.png";
        QTest::newRow("a file URL") << QStringList{"pixoran", "file:///data/chip%20scan.png"}
                                    << int(Action::Run) << "/data/chip scan.png";
        // Without the "--" the leading dash would make this name an option.
        QTest::newRow("a file named like an option, after --")
            << QStringList{"pixoran", "--", "-odd.png"} << int(Action::Run) << cwd + "/-odd.png";
        QTest::newRow("help") << QStringList{"pixoran", "--help"} << int(Action::Help) << "Usage: ";
        QTest::newRow("version") << QStringList{"pixoran", "-v"} << int(Action::Version)
                                 << QCoreApplication::applicationName() + " ";
        QTest::newRow("unknown option") << QStringList{"pixoran", "--threshold"}
                                        << int(Action::Fail) << "Unknown option 'threshold'.";
        QTest::newRow("two files") << QStringList{"pixoran", "a.png", "b.png"} << int(Action::Fail)
                                   << "only one picture can be opened";
    }

    void readsTheCommandLine() {
        QFETCH(QStringList, arguments);
        QFETCH(int, action);
        QFETCH(QString, result);
        const StartRequest request = ParseCommandLine(arguments);
        // Compared as int, the type of the column, so a failure prints both numbers.
        QCOMPARE(int(request.action), action);
        if (action == int(StartRequest::Action::Run)) {
            QCOMPARE(request.pictureFile, result);
        } else {
            // Only the start of the text is fixed, which leaves the rest of the help, version and
            // error wording free to change.
            QVERIFY2(request.text.startsWith(result), qPrintable(request.text));
            QVERIFY(request.pictureFile.isEmpty());
        }
    }

    void desktopEntryOpensEveryKindTheToolReads() {
        QFile file(QStringLiteral(PIXORAN_APP_DATA "/pixoran.desktop"));
        QVERIFY(file.open(QIODevice::ReadOnly | QIODevice::Text));
        QStringList mimeTypes;
        QString exec;
        for (const QString& line : QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'))) {
            // "MimeType=" is 9 characters long. The list may end in a semicolon, and skipping
            // empty parts keeps that from adding an empty type.
            if (line.startsWith(QStringLiteral("MimeType=")))
                mimeTypes = line.mid(9).split(QLatin1Char(';'), Qt::SkipEmptyParts);
            if (line.startsWith(QStringLiteral("Exec="))) exec = line.mid(5);
        }
        // One file per start, as the command line takes it.
        QCOMPARE(exec, QStringLiteral("pixoran %f"));

        // The extensions the open dialog offers, from its first ("All") entry.
        MainWindow window;
        // The filter alternates descriptions and patterns between bars, so field 1 holds the
        // patterns of the first entry: "All|*.bmp;*.png|..." gives "*.bmp;*.png".
        const QString all = window.openDialog().Filter.section(QLatin1Char('|'), 1, 1);
        // Used both ways: from an extension to its type, and from a listed name to its main name,
        // so an alias in the entry still counts.
        const QMimeDatabase mimes;
        std::set<QString> needed;
        for (const QString& pattern : all.split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
            // Dropping the star turns "*.png" into "x.png"; matching by extension looks at the
            // name alone, so no such file is needed.
            const QMimeType type = mimes.mimeTypeForFile(QStringLiteral("x") + pattern.mid(1),
                                                         QMimeDatabase::MatchExtension);
            // The default type is what the database answers for an extension it does not know.
            QVERIFY2(type.isValid() && !type.isDefault(), qPrintable(pattern));
            needed.insert(type.name());
            QVERIFY2(mimeTypes.contains(type.name()),
                     qPrintable(pattern + QStringLiteral(" needs ") + type.name()));
        }
        // Extensions that share a type count once in the set. The fixed number also catches an
        // empty pattern list, with which the loop above would check nothing.
        QCOMPARE(needed.size(), size_t{6});
        // Nothing listed that the tool cannot read.
        for (const QString& listed : mimeTypes)
            QVERIFY2(needed.count(mimes.mimeTypeForName(listed).name()) == 1, qPrintable(listed));
    }
};

QTEST_MAIN(DesktopOpenTest)
#include "desktop_open_test.moc"
