// Start-up: the window is created and shown, a picture named on the command
// line is opened once it shows, exceptions that leave start-up are shown in
// the error box and the program still ends with 0, and the application object
// shows what escapes from the handling of any event.
#include "startup.h"

#include <QPointer>
#include <QTemporaryDir>
#include <QtTest>
#include <memory>

#include "app_test_support.h"
#include "pixoran/core/errors.h"

using namespace pixoran;
using namespace pixoran::test;

namespace {

// Runs start-up from making the window to freeing it, with a function in place of the event loop
// that inspects the window while it exists. What must be checked later is copied out into locals,
// and error boxes are recorded as texts instead of being shown. Command lines that need no window
// go through the whole program call. The receiver that throws from its event handler shows that
// the application object turns such an exception into an error box as well.
class ThrowingReceiver : public QObject {
  public:
    bool event(QEvent* event) override {
        // Only the user event throws; other events keep QObject's normal handling.
        if (event->type() == QEvent::User) throw EInvalidGraphic("Icon image is not valid");
        return QObject::event(event);
    }
};

}  // namespace

class StartupTest : public QObject {
    Q_OBJECT

  private slots:
    void createsAndShowsTheMainWindow() {
        RecordedErrors errors;
        bool shown = false;
        // QPointer becomes null when its object is destroyed, so it can be asked after the window
        // is gone, where a plain pointer would dangle.
        QPointer<MainWindow> created;
        const int result = RunApplication([] { return std::make_unique<MainWindow>(); },
                                          [&](MainWindow& window) {
                                              created = &window;
                                              // Taken inside the loop function because the window
                                              // no longer exists once RunApplication returns.
                                              shown = window.isVisible() && !window.hasPicture();
                                              return 0;
                                          });
        QCOMPARE(result, 0);
        QVERIFY(shown);
        QVERIFY(created.isNull());  // freed when the loop ended
        QVERIFY(errors.texts.isEmpty());
    }

    void opensThePictureNamedOnTheCommandLine_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("error");  // empty: opens
        QTest::newRow("a picture") << "chip.bmp"
                                   << "";
        QTest::newRow("an unknown kind") << "notes.txt"
                                         << "Unknown picture file extension (.txt)";
    }

    void opensThePictureNamedOnTheCommandLine() {
        QFETCH(QString, name);
        QFETCH(QString, error);
        QTemporaryDir dir;
        const QString path = dir.filePath(name);
        // The file is written for both rows, so the .txt row fails because of its extension and
        // not because the file is missing.
        WriteBitmap(GreyRamp(30, 20), path);
        RecordedErrors errors;
        bool loaded = false, shownWhenOpened = false, emptyAfterError = false;
        const int result =
            RunApplication([] { return std::make_unique<MainWindow>(); },
                           [&](MainWindow& window) -> int {
                               // Opened by the loop's first turn, the window showing.
                               if (!QTest::qWaitFor([&] {
                                       // Waits for either outcome, so the row that expects an
                                       // error ends as soon as the box is recorded instead of
                                       // running into the timeout.
                                       return window.hasPicture() || !errors.texts.isEmpty();
                                   }))
                                   return 1;
                               loaded = window.hasPicture() && window.pictureFile() == path;
                               shownWhenOpened = window.isVisible();
                               // A failed open must leave the window showing but without a
                               // picture.
                               emptyAfterError = !window.hasPicture() && window.picture().Empty();
                               return 0;
                           },
                           path);
        QCOMPARE(result, 0);
        QVERIFY(shownWhenOpened);
        if (error.isEmpty()) {
            QVERIFY(loaded);
            QVERIFY(errors.texts.isEmpty());
        } else {
            QCOMPARE(errors.texts, QStringList{error});
            QVERIFY(emptyAfterError);
        }
    }

    void answersHelpVersionAndBadCommandLinesWithoutAWindow_data() {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<int>("result");
        QTest::newRow("help") << QStringList{"pixoran", "--help"} << 0;
        QTest::newRow("version") << QStringList{"pixoran", "--version"} << 0;
        // Bad command lines end with 2, unlike help and version, which end with 0. Two pictures
        // count as bad because only one can be opened.
        QTest::newRow("unknown option") << QStringList{"pixoran", "--bad"} << 2;
        QTest::newRow("two pictures") << QStringList{"pixoran", "a.png", "b.png"} << 2;
    }

    void answersHelpVersionAndBadCommandLinesWithoutAWindow() {
        QFETCH(QStringList, arguments);
        QFETCH(int, result);
        RecordedErrors errors;
        QCOMPARE(RunProgram(arguments), result);
        // This looks at all top-level widgets of the process, so a window left over from an
        // earlier test would fail here too.
        QVERIFY(QApplication::topLevelWidgets().isEmpty());
        QVERIFY(errors.texts.isEmpty());
    }

    void showsAnExceptionThatLeavesStartUp_data() {
        // 0 throws an EConvertError while the window is being made, 1 throws a plain text there,
        // and 2 makes the window and throws std::bad_alloc from the loop function.
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("shown");
        // The box adds the closing full stop; the message is thrown without one.
        QTest::newRow("exception") << 0 << "''x'' is not a valid integer value.";
        // Something that is no exception still brings up one box, with an empty text: the expected
        // list holds one empty string and is not itself empty.
        QTest::newRow("not an exception") << 1 << "";
        QTest::newRow("thrown from the event loop") << 2 << "Out of memory.";
    }

    void showsAnExceptionThatLeavesStartUp() {
        QFETCH(int, kind);
        QFETCH(QString, shown);
        RecordedErrors errors;
        const int result = RunApplication(
            [kind]() -> std::unique_ptr<MainWindow> {
                if (kind == 0) throw EConvertError("''x'' is not a valid integer value");
                if (kind == 1) throw "a thrown text is no exception";
                return std::make_unique<MainWindow>();
            },
            [](MainWindow&) -> int { throw std::bad_alloc(); });
        QCOMPARE(result, 0);
        QCOMPARE(errors.texts, QStringList{shown});
    }

    void showsWhatEscapesTheHandlingOfAnEvent() {
        RecordedErrors errors;
        ThrowingReceiver receiver;
        // sendEvent handles the event before it returns and does not take ownership, so the event
        // can live on the stack and the error is already recorded on the next line.
        QEvent event(QEvent::User);
        QCoreApplication::sendEvent(&receiver, &event);
        QCOMPARE(errors.texts, QStringList{QStringLiteral("Icon image is not valid.")});
    }
};

int main(int argc, char* argv[]) {
    // QTEST_MAIN would create a plain QApplication. The tests need this class, prepared as for the
    // program, because it is what catches exceptions from event handlers.
    Application application(argc, argv);
    PrepareApplication(application);
    StartupTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "startup_test.moc"
