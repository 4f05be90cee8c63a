#include "error_box.h"

#include <QApplication>
#include <QFileInfo>
#include <QMessageBox>

#include "pixoran/core/errors.h"

namespace pixoran {

namespace {

// Not an error store: only who draws the box. Set by tests, empty otherwise.
ErrorBoxHook& Hook() {
    static ErrorBoxHook hook;
    return hook;
}

}  // namespace

QString ErrorBoxCaption() {
    return QFileInfo(QCoreApplication::applicationFilePath()).completeBaseName();
}

void ShowException(std::string_view message) {
    const QString caption = ErrorBoxCaption();
    const std::string text = ErrorBoxText(message);
    const QString boxText = QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
    if (Hook()) {
        Hook()(caption, boxText);
        return;
    }
    QMessageBox box(QMessageBox::Critical, caption, boxText, QMessageBox::Ok,
                    QApplication::activeWindow());
    // Messages such as file paths are shown as they are, never as markup.
    box.setTextFormat(Qt::PlainText);
    box.exec();
}

void HandleException(std::exception_ptr error) { ShowException(CurrentExceptionText(error)); }

ErrorBoxHook SetErrorBoxHook(ErrorBoxHook hook) {
    ErrorBoxHook previous = std::move(Hook());
    Hook() = std::move(hook);
    return previous;
}

}  // namespace pixoran
