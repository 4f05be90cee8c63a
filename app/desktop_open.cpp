/*
 * Turns what the desktop hands over, a drop or a command line, into at most one local picture
 * path. Both entry points share LocalFileOfText for texts that may be file URLs, and neither opens
 * the file. ParseCommandLine prints nothing and does not exit; it returns a request for the caller
 * to act on.
 */
#include "desktop_open.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QUrl>

namespace pixoran {

namespace {

// A local file's path for a text that is a file:// URL or an absolute path.
std::optional<QString> LocalFileOfText(const QString& text) {
    // Tested before the path check, because a file URL is not an absolute path as it stands.
    if (text.startsWith(QStringLiteral("file:"), Qt::CaseInsensitive)) {
        const QUrl url(text);
        if (url.isValid() && url.isLocalFile()) return url.toLocalFile();
        return std::nullopt;
    }
    if (QDir::isAbsolutePath(text)) return text;
    return std::nullopt;
}

}  // namespace

std::optional<QString> DroppedPictureFile(const QMimeData& data) {
    std::optional<QString> file;
    if (data.hasUrls()) {
        const QList<QUrl> urls = data.urls();
        // Once a drop carries URLs they decide alone: a refused URL does not fall back to the
        // text.
        if (urls.size() != 1 || !urls.front().isLocalFile()) return std::nullopt;
        file = urls.front().toLocalFile();
    } else if (data.hasText()) {
        // Trimming removes a closing line break, so a break that remains means several lines.
        const QString text = data.text().trimmed();
        if (text.contains(QLatin1Char('\n'))) return std::nullopt;
        file = LocalFileOfText(text);
    }
    // A folder would be opened by the dialog, not loaded: not a picture.
    if (!file || file->isEmpty() || QFileInfo(*file).isDir()) return std::nullopt;
    // A path that does not exist gets this far too, since isDir is false for it.
    return file;
}

StartRequest ParseCommandLine(const QStringList& arguments) {
    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Turns a raster picture into mask geometry for chip layout."));
    const QCommandLineOption help = parser.addHelpOption();
    const QCommandLineOption version = parser.addVersionOption();
    parser.addPositionalArgument(QStringLiteral("picture"),
                                 QStringLiteral("A picture to open (GIF, PNG, JPEG, BMP, TIFF "
                                                "or ICO)."),
                                 QStringLiteral("[picture]"));
    StartRequest request;
    // parse reports errors back, whereas process would print them and end the program itself.
    if (!parser.parse(arguments)) {
        request.action = StartRequest::Action::Fail;
        request.text = parser.errorText();
        return request;
    }
    // Help wins over version, and both win over the count of files, so "--help a b" shows the
    // help. An unknown option has already failed above.
    if (parser.isSet(help)) {
        request.action = StartRequest::Action::Help;
        request.text = parser.helpText();
        return request;
    }
    if (parser.isSet(version)) {
        request.action = StartRequest::Action::Version;
        request.text = QCoreApplication::applicationName() + QLatin1Char(' ') +
                       QCoreApplication::applicationVersion() + QLatin1Char('\n');
        return request;
    }
    const QStringList files = parser.positionalArguments();
    if (files.size() > 1) {
        request.action = StartRequest::Action::Fail;
        request.text = QStringLiteral("only one picture can be opened");
        return request;
    }
    if (files.size() == 1) {
        const QString& name = files.front();
        // A plain name skips LocalFileOfText, which would reject relative paths. A file: text that
        // gives no local file is taken as an ordinary name.
        const std::optional<QString> local =
            name.startsWith(QStringLiteral("file:"), Qt::CaseInsensitive) ? LocalFileOfText(name)
                                                                          : std::nullopt;
        request.pictureFile = QFileInfo(local.value_or(name)).absoluteFilePath();
    }
    return request;
}

}  // namespace pixoran
