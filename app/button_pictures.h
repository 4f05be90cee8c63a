// The pictures of the two tool buttons and the program's icon, drawn in code
// so that the tool carries no picture files of its own.
//
// Button pictures are 32 × 32 device-independent pixels, rendered for the
// given device pixel ratio, on a transparent background.
#pragma once

#include <QIcon>
#include <QImage>
#include <QPixmap>

namespace pixoran {

enum class PictureState { Normal, Hover, Disabled };

// An open folder with an arrow leaving it ("Open...").
QPixmap OpenFolderPicture(PictureState state, qreal devicePixelRatio);

// A floppy disk ("Save...").
QPixmap FloppyPicture(PictureState state, qreal devicePixelRatio);

// The program's icon at `size` × `size` pixels: a staircase-shaped mask
// feature on a pixel grid.
QImage AppIconImage(int size);

// The icon in the sizes a desktop asks for.
QIcon AppIcon();

}  // namespace pixoran
