// The error box: its text rule, what it shows for each kind of thrown object,
// the real modal box, and the guard every handler runs in.
#include "error_box.h"

#include <QApplication>
#include <QFileInfo>
#include <QGuiApplication>
#include <QMessageBox>
#include <QTimer>
#include <QtTest>
#include <new>
#include <stdexcept>

#include "app_test_support.h"
#include "main_window.h"
#include "pixoran/core/errors.h"

using namespace pixoran;
using namespace pixoran::test;

// The first two tests record the boxes through the hook; the last one installs no recorder, so a
// real QMessageBox opens and has to be answered.
class ErrorBoxTest : public QObject {
    Q_OBJECT

  private slots:
    // The last character decides: one above U+002E gets a full stop, the others stay as they are.
    // A closing parenthesis is U+0029 and gets none, while the digit 3 is U+0033 and gets one.
    void addsTheFinalFullStopByTheRule_data() {
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("shown");
        QTest::newRow("ends in a letter") << "Bitmap image is not valid"
                                          << "Bitmap image is not valid.";
        QTest::newRow("ends in a parenthesis") << "Unknown picture file extension (.txt)"
                                               << "Unknown picture file extension (.txt)";
        QTest::newRow("ends in a full stop") << "Stopped."
                                             << "Stopped.";
        QTest::newRow("ends in a digit") << "JPEG error #53"
                                         << "JPEG error #53.";
        QTest::newRow("ends in an apostrophe") << "''"
                                               << "''";  // U+0027 < U+002E
        QTest::newRow("ends in a slash") << "a/"
                                         << "a/.";  // U+002F > U+002E
        QTest::newRow("ends in a non-ASCII letter") << "Größe"
                                                    << "Größe.";
        // There is no last character to judge, so nothing is added.
        QTest::newRow("empty") << ""
                               << "";
    }

    void addsTheFinalFullStopByTheRule() {
        QFETCH(QString, message);
        QFETCH(QString, shown);
        RecordedErrors errors;
        // Kept in a variable because the string_view only points into these bytes, which must live
        // until ShowException returns.
        const QByteArray bytes = message.toUtf8();
        ShowException(std::string_view(bytes.constData(), static_cast<size_t>(bytes.size())));
        QCOMPARE(errors.texts, QStringList{shown});
        QCOMPARE(
            errors.captions,
            QStringList{QFileInfo(QCoreApplication::applicationFilePath()).completeBaseName()});
        // The caption follows the executable's name, so renaming the test program means changing
        // this literal.
        QCOMPARE(ErrorBoxCaption(), QStringLiteral("app-error_box_test"));
    }

    void showsWhateverAHandlerThrows() {
        RecordedErrors errors;
        RunGuarded([] { throw EConvertError("''abc'' is not a valid integer value"); });
        RunGuarded([] { throw std::runtime_error("Something broke"); });
        // Shown with a wording of its own, not with the text of what().
        RunGuarded([] { throw std::bad_alloc(); });
        RunGuarded([] { throw 42; });  // no exception object: an empty text
        // Nothing thrown, nothing shown: five calls leave four texts.
        RunGuarded([] {});
        QCOMPARE(errors.texts, (QStringList{"''abc'' is not a valid integer value.",
                                            "Something broke.", "Out of memory.", ""}));
    }

    // ShowException blocks until the box is closed, so the answer is queued first; the zero timer
    // fires inside the box's own event loop. Started after the call, it would never get to press
    // OK.
    void drawsAModalCriticalBoxWithOneOkButton() {
        QString title, text;
        QMessageBox::Icon icon = QMessageBox::NoIcon;
        QMessageBox::StandardButtons buttons;
        bool modal = false;
        // Answers the box once it is up, as a user pressing OK would.
        QTimer::singleShot(0, this, [&] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            QVERIFY(box != nullptr);
            // Copied out before the click, since the box need not exist any more once
            // ShowException has returned.
            title = box->windowTitle();
            text = box->text();
            icon = box->icon();
            buttons = box->standardButtons();
            modal = box->isModal();
            box->button(QMessageBox::Ok)->click();
        });
        ShowException("Bitmap image is not valid");
        QCOMPARE(title, QStringLiteral("app-error_box_test"));
        QCOMPARE(text, QStringLiteral("Bitmap image is not valid."));
        QCOMPARE(icon, QMessageBox::Critical);
        // Exactly OK and no other button; the conversion gives both sides the same flags type,
        // which QCOMPARE needs.
        QCOMPARE(buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
        QVERIFY(modal);
    }
};

// Creates the application object before any test runs, which the real message box and the
// caption's file path both depend on.
QTEST_MAIN(ErrorBoxTest)
#include "error_box_test.moc"
