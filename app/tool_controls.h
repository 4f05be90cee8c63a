// The window's own small controls on Qt Widgets: the tool strip, the picture
// buttons, the gradient panel, the slider, the rounded edit boxes, and the
// colour theme they share. Sizes are in device-independent pixels.
#pragma once

#include <QColor>
#include <QLineEdit>
#include <QPixmap>
#include <QSlider>
#include <QToolButton>
#include <QWidget>

namespace pixoran {

// The colours of the window: one light theme, so the tool looks the same on
// every desktop.
struct Theme {
    QColor face{241, 243, 246};  // window and button face
    QColor text{32, 38, 46};
    QColor toolTop{255, 255, 255};  // tool strip gradient
    QColor toolBottom{232, 237, 244};
    QColor toolLine{196, 205, 217};  // the tool strip's lower edge
    QColor accent{33, 115, 214};     // focus, hover glow, progress
    QColor frame{166, 178, 194};     // edit box frames
    QColor panelTop{250, 251, 253};  // image panel gradient
    QColor panelBottom{235, 243, 253};
};

// The program's theme; it lives as long as the program.
const Theme& AppTheme();

// Gives `window` and the controls in it the theme's palette.
void ApplyTheme(QWidget& window, const Theme& theme);

// The strip across the top of the window: a gradient with a line at its lower
// edge. Its children are placed by the layout the window gives it.
class ToolStrip : public QWidget {
  public:
    ToolStrip(const Theme& theme, QWidget* parent);

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    const Theme& theme_;
};

// A tool button with a 32 × 32 picture left of its caption, a glow under the
// mouse, and its own pictures for normal, mouse-over and disabled. Given an
// action (setDefaultAction), it shows the action's text, is enabled with it
// and triggers it.
class GlowButton : public QToolButton {
  public:
    GlowButton(const Theme& theme, QWidget* parent);
    void SetPictures(QPixmap normal, QPixmap hover, QPixmap disabled);
    QSize sizeHint() const override;

    // The tool tip with the action's key after it: "Open bitmap (Ctrl+O)".
    QString ToolTipText() const;

    // Drops the mouse-over glow until the mouse next enters, for a window
    // that handles no input while it works: the button must not look as if
    // it could be pressed.
    void DropHover();
    bool Hovered() const { return hovered_; }

  protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

  private:
    const Theme& theme_;
    QPixmap normal_, hover_, disabled_;
    bool hovered_ = false;
};

// The image panel with its gradient; its children are placed by the window.
class GradientPanel : public QWidget {
  public:
    GradientPanel(const Theme& theme, QWidget* parent);

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    const Theme& theme_;
};

// The threshold slider: arrows and the wheel move it by 1 (one step per wheel
// notch, whatever the desktop's scroll setting), Page Up/Down and a click on
// the track beside the thumb by the page size.
class TrackBar : public QSlider {
  public:
    explicit TrackBar(QWidget* parent);

  protected:
    void wheelEvent(QWheelEvent* event) override;

  private:
    int wheelRemainder_ = 0;  // eighths of a degree not yet turned into a step
};

// A single-line edit box with a rounded frame; any text may be typed. A box
// whose text is refused shows a red frame, and why in its tool tip.
class RoundedEdit : public QLineEdit {
  public:
    RoundedEdit(const QString& text, const Theme& theme, QWidget* parent);
    // `problem` empty: the usual frame and no tool tip.
    void SetProblem(const QString& problem);
    const QString& Problem() const { return problem_; }

  private:
    QString style_;
    QString problem_;
};

}  // namespace pixoran
