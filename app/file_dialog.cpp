#include "file_dialog.h"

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

TFileDialog::TFileDialog(Kind kind, QObject* parent) : QObject(parent), kind_(kind) {}

void TFileDialog::Configure(QFileDialog& dialog) const {
    if (!Title.isEmpty()) dialog.setWindowTitle(Title);
    const QByteArray filter = Filter.toUtf8();
    dialog.setNameFilters(NameFiltersFromPairs(
        std::string_view(filter.constData(), static_cast<size_t>(filter.size()))));
    // Only the descriptions show; the pattern lists we appended stay hidden.
    dialog.setOption(QFileDialog::HideNameFilterDetails, true);
    dialog.setDefaultSuffix(DefaultExt);
    if (kind_ == Kind::Open) {
        dialog.setAcceptMode(QFileDialog::AcceptOpen);
        // A typed name is accepted as it stands; the loader reports a missing
        // file with its own message.
        dialog.setFileMode(QFileDialog::AnyFile);
    } else {
        dialog.setAcceptMode(QFileDialog::AcceptSave);
        dialog.setFileMode(QFileDialog::AnyFile);
        dialog.setOption(QFileDialog::DontConfirmOverwrite, true);
    }
}

bool TFileDialog::Execute(QWidget* owner) {
    if (Runner) return Runner(*this);
    QFileDialog dialog(owner);
    Configure(dialog);
    const QStringList filters = dialog.nameFilters();
    // Qt reports a filter by the text it shows, which with hidden details is
    // the description alone.
    auto indexOf = [filters](const QString& shown) -> qsizetype {
        for (qsizetype i = 0; i < filters.size(); ++i)
            if (filters[i] == shown || filters[i].startsWith(shown + QStringLiteral(" (")))
                return i;
        return -1;
    };
    if (FilterIndex >= 1 && FilterIndex <= filters.size())
        dialog.selectNameFilter(filters[FilterIndex - 1]);
    // A name typed without an extension takes the one of the chosen filter
    // (the first filter's is DefaultExt).
    QObject::connect(&dialog, &QFileDialog::filterSelected, &dialog,
                     [&dialog, filters, indexOf, this](const QString& filter) {
                         const qsizetype index = indexOf(filter);
                         if (index == 0) {
                             dialog.setDefaultSuffix(DefaultExt);
                         } else if (index > 0) {
                             const QString patterns = filters[index].section(QLatin1Char('('), -1);
                             const QString first = patterns.section(QLatin1Char(' '), 0, 0);
                             dialog.setDefaultSuffix(
                                 first.section(QLatin1Char('.'), -1).remove(QLatin1Char(')')));
                         }
                     });
    if (!FileName.isEmpty()) dialog.selectFile(FileName);
    if (dialog.exec() != QDialog::Accepted) return false;
    const QStringList files = dialog.selectedFiles();
    if (files.isEmpty()) return false;
    FileName = files.front();
    FilterIndex = static_cast<int>(indexOf(dialog.selectedNameFilter())) + 1;
    if (FilterIndex < 1) FilterIndex = 1;
    return true;
}

}  // namespace pixoran
