// The open dialog's preview of the highlighted picture: a thumbnail and the
// picture's size in pixels, as a picture-open dialog shows them.
//
// Thumbnails are made by the loader's own readers (the rules of an open) on a
// thread of the application's pool, one at a time, so the dialog never waits
// for a large file; a file highlighted while another is still being read
// replaces it, and a thumbnail nobody waits for any more is dropped. The
// limits of MakeThumbnail keep a huge picture from being read at all.
#pragma once

#include <QFutureWatcher>
#include <QImage>
#include <QLabel>
#include <QString>
#include <QWidget>
#include <atomic>
#include <cstdint>
#include <memory>

#include "pixoran/imaging/thumbnail.h"

namespace pixoran {

// What the pane shows for a file once its thumbnail has been tried.
struct PreviewContent {
    QImage image;     // the thumbnail; null when there is none
    QString caption;  // the text under it
};

// "320 × 200 pixels" under a thumbnail; "Too large to preview" when the file
// or its picture is past the limits.
QString ThumbnailCaption(const Thumbnail& thumbnail);

// The pane's content for the picture file at `path` (runs on any thread): the
// thumbnail and its caption, or no picture and the loader's message for a
// file that cannot be read, as the error box would show it.
PreviewContent MakePreviewContent(const QString& path, const ThumbnailOptions& options);

class PicturePreview : public QWidget {
  public:
    explicit PicturePreview(QWidget* parent);
    ~PicturePreview() override;

    // The limits of a thumbnail, and the window colour for GIF pictures.
    ThumbnailOptions Options;

    // The highlighted file changed: its thumbnail is made and shown when
    // ready ("Reading..." meanwhile); a folder or no file shows nothing.
    void ShowFile(const QString& path);

    // What is shown now.
    const PreviewContent& Content() const { return content_; }
    // A thumbnail is awaited: "Reading..." shows.
    bool Busy() const { return awaited_; }

  private:
    void Show(PreviewContent content);

    // The number of the latest request, shared with the requests under way:
    // one that is no longer the latest when its turn comes is dropped.
    std::shared_ptr<std::atomic<uint64_t>> latest_;
    QFutureWatcher<PreviewContent> watcher_;
    PreviewContent content_;
    bool awaited_ = false;
    QLabel* picture_;
    QLabel* caption_;
};

}  // namespace pixoran
