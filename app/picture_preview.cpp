#include "picture_preview.h"

#include <QFileInfo>
#include <QThreadPool>
#include <QVBoxLayout>
#include <QtConcurrent>
#include <exception>
#include <mutex>

#include "pixoran/core/errors.h"

namespace pixoran {

namespace {

// One thumbnail at a time in the whole program: a second picture read beside
// the first would only double the memory and slow both.
std::mutex& ReadingTurn() {
    static std::mutex turn;
    return turn;
}

}  // namespace

QString ThumbnailCaption(const Thumbnail& thumbnail) {
    if (thumbnail.tooLarge) return QStringLiteral("Too large to preview");
    return QStringLiteral("%1 × %2 pixels")
        .arg(thumbnail.pictureWidth)
        .arg(thumbnail.pictureHeight);
}

PreviewContent MakePreviewContent(const QString& path, const ThumbnailOptions& options) {
    PreviewContent content;
    try {
        const Thumbnail thumbnail = MakeThumbnail(QFile::encodeName(path).toStdString(), options);
        content.caption = ThumbnailCaption(thumbnail);
        const PreviewRaster& picture = thumbnail.picture;
        if (!picture.Empty())
            content.image = QImage(picture.Data(), picture.Width(), picture.Height(),
                                   static_cast<qsizetype>(picture.Stride()), QImage::Format_BGR888)
                                .copy();
    } catch (...) {
        const std::string message = ErrorBoxText(CurrentExceptionText(std::current_exception()));
        content.caption = QString::fromUtf8(message.data(), static_cast<qsizetype>(message.size()));
    }
    return content;
}

PicturePreview::PicturePreview(QWidget* parent)
    : QWidget(parent), latest_(std::make_shared<std::atomic<uint64_t>>(0)) {
    setObjectName(QStringLiteral("PicturePreview"));
    picture_ = new QLabel(this);
    picture_->setAlignment(Qt::AlignCenter);
    picture_->setMinimumSize(Options.maxSide + 4, Options.maxSide + 4);
    picture_->setFrameShape(QFrame::StyledPanel);
    caption_ = new QLabel(this);
    caption_->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    caption_->setWordWrap(true);
    caption_->setTextFormat(Qt::PlainText);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(picture_);
    layout->addWidget(caption_);
    layout->addStretch();
    setFixedWidth(Options.maxSide + 24);
    connect(&watcher_, &QFutureWatcherBase::finished, this, [this] {
        // The watcher reports only the latest request, which always has its
        // content: only requests overtaken by a newer one leave none.
        if (watcher_.future().resultCount() == 0) return;
        awaited_ = false;
        Show(watcher_.result());
    });
}

PicturePreview::~PicturePreview() {
    // Requests still queued see they are not wanted and read nothing; one
    // under way finishes on its thread and its result goes nowhere.
    latest_->fetch_add(1);
}

void PicturePreview::ShowFile(const QString& path) {
    const uint64_t request = latest_->fetch_add(1) + 1;
    if (path.isEmpty() || !QFileInfo(path).isFile()) {
        watcher_.setFuture(QFuture<PreviewContent>());
        awaited_ = false;
        Show({});
        return;
    }
    awaited_ = true;
    Show({QImage(), QStringLiteral("Reading...")});
    const ThumbnailOptions options = Options;
    watcher_.setFuture(QtConcurrent::run(
        QThreadPool::globalInstance(),
        [latest = latest_, request, path, options](QPromise<PreviewContent>& promise) {
            const std::lock_guard<std::mutex> turn(ReadingTurn());
            if (latest->load() != request) return;
            promise.addResult(MakePreviewContent(path, options));
        }));
}

void PicturePreview::Show(PreviewContent content) {
    content_ = std::move(content);
    picture_->setPixmap(content_.image.isNull() ? QPixmap() : QPixmap::fromImage(content_.image));
    caption_->setText(content_.caption);
}

}  // namespace pixoran
