#include "file_dialog.h"

#include <QDir>
#include <QFileInfo>
#include <QGridLayout>
#include <algorithm>

#include "picture_preview.h"

namespace pixoran {

QStringList NameFiltersFromPairs(std::string_view filter) {
    QStringList parts = QString::fromUtf8(filter.data(), static_cast<qsizetype>(filter.size()))
                            .split(QLatin1Char('|'));
    QStringList result;
    for (qsizetype i = 0; i < parts.size(); i += 2) {
        const QString patterns = i + 1 < parts.size() ? parts[i + 1] : QString();
        // Qt separates patterns by spaces and takes them from the last
        // parenthesised group, so the description may keep its own "(*.gif)".
        const QStringList list = patterns.split(QLatin1Char(';'), Qt::SkipEmptyParts);
        result << parts[i] + QStringLiteral(" (") + list.join(QLatin1Char(' ')) + QLatin1Char(')');
    }
    return result;
}

QString FilterExtension(const QString& filter, int index) {
    const QStringList parts = filter.split(QLatin1Char('|'));
    const qsizetype at = 2 * qsizetype{index} - 1;
    if (index < 1 || at >= parts.size()) return {};
    const QString first = parts[at].section(QLatin1Char(';'), 0, 0);
    if (!first.startsWith(QStringLiteral("*.")) || first.size() < 3) return {};
    return first.mid(2);
}

int FilterIndexOf(const QString& filter, const QString& chosen) {
    const QStringList parts = filter.split(QLatin1Char('|'));
    const QByteArray bytes = filter.toUtf8();
    const QStringList names = NameFiltersFromPairs(
        std::string_view(bytes.constData(), static_cast<size_t>(bytes.size())));
    for (qsizetype i = 0; i < names.size(); ++i)
        if (chosen == names[i] || chosen == parts[2 * i]) return static_cast<int>(i + 1);
    return 0;
}

QString InitialSaveName(const QString& picturePath, const QString& extension,
                        const QString& fallbackFolder) {
    const QFileInfo picture(picturePath);
    QString name = picture.completeBaseName();
    if (!extension.isEmpty()) name += QLatin1Char('.') + extension;
    const auto writable = [](const QString& folder) {
        const QFileInfo info(folder);
        return !folder.isEmpty() && info.isDir() && info.isWritable();
    };
    QString folder = picture.absolutePath();
    if (!writable(folder) && writable(fallbackFolder)) folder = fallbackFolder;
    return QDir(folder).filePath(name);
}

FileDialog::FileDialog(Kind kind, QObject* parent) : QObject(parent), kind_(kind) {}

void FileDialog::Configure(QFileDialog& dialog) const {
    if (!Title.isEmpty()) dialog.setWindowTitle(Title);
    const QByteArray filter = Filter.toUtf8();
    dialog.setNameFilters(NameFiltersFromPairs(
        std::string_view(filter.constData(), static_cast<size_t>(filter.size()))));
    // Only the descriptions show; the pattern lists we appended stay hidden.
    dialog.setOption(QFileDialog::HideNameFilterDetails, true);
    const QStringList filters = dialog.nameFilters();
    if (FilterIndex >= 1 && FilterIndex <= filters.size())
        dialog.selectNameFilter(filters[FilterIndex - 1]);
    dialog.setDefaultSuffix(DefaultExt);
    if (kind_ == Kind::Open) {
        dialog.setAcceptMode(QFileDialog::AcceptOpen);
        // A typed name is accepted as it stands; the loader reports a missing
        // file with its own message.
        dialog.setFileMode(QFileDialog::AnyFile);
        if (Preview) AddPicturePreview(dialog);
    } else {
        dialog.setAcceptMode(QFileDialog::AcceptSave);
        dialog.setFileMode(QFileDialog::AnyFile);
        if (filters.size() > 1) {
            QObject::connect(&dialog, &QFileDialog::filterSelected, &dialog,
                             [&dialog, filter = Filter](const QString& chosen) {
                                 const QString to =
                                     FilterExtension(filter, FilterIndexOf(filter, chosen));
                                 if (!to.isEmpty()) dialog.setDefaultSuffix(to);
                             });
        }
    }
}

void FileDialog::AddPicturePreview(QFileDialog& dialog) const {
    dialog.setOption(QFileDialog::DontUseNativeDialog, true);
    auto* grid = qobject_cast<QGridLayout*>(dialog.layout());
    if (grid == nullptr) return;
    auto* preview = new PicturePreview(&dialog);
    preview->Options = *Preview;
    // Beside the file list, as tall as the list and the rows below it.
    grid->addWidget(preview, 1, grid->columnCount(), grid->rowCount() - 1, 1);
    QObject::connect(&dialog, &QFileDialog::currentChanged, preview, &PicturePreview::ShowFile);
}

bool FileDialog::Execute(QWidget* owner) {
    if (Runner) return Runner(*this);
    QFileDialog dialog(owner);
    Configure(dialog);
    if (!FileName.isEmpty())
        dialog.selectFile(FileName);
    else if (!InitialDir.isEmpty())
        dialog.setDirectory(InitialDir);
    // The file the dialog starts with is selected, not highlighted by the
    // user: the pane shows it all the same.
    if (auto* preview = dynamic_cast<PicturePreview*>(
            dialog.findChild<QWidget*>(QStringLiteral("PicturePreview"))))
        preview->ShowFile(FileName);
    if (dialog.exec() != QDialog::Accepted) return false;
    const QStringList files = dialog.selectedFiles();
    if (files.isEmpty()) return false;
    FileName = files.front();
    // Qt reports a filter by the text it shows, with hidden details the
    // description alone.
    FilterIndex = std::max(1, FilterIndexOf(Filter, dialog.selectedNameFilter()));
    return true;
}

}  // namespace pixoran
