// The window's own small controls on Qt Widgets: the tool strip with
// right-anchored children, the picture buttons, the gradient panel, the
// slider, the rounded edit boxes, and the colour theme they share.
//
// Sizes and positions are in device-independent pixels, laid out for the
// window's design width (kDesignWidth).
#pragma once

#include <QAbstractButton>
#include <QColor>
#include <QKeySequence>
#include <QLineEdit>
#include <QObject>
#include <QPixmap>
#include <QSlider>
#include <QWidget>
#include <vector>

namespace pixoran {

// The client width the window is designed for; right anchors keep the distance
// to the right edge that they have at this width.
inline constexpr int kDesignWidth = 1006;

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
};

// The application's colour theme.
class AppStyler : public QObject {
  public:
    explicit AppStyler(QObject* parent) : QObject(parent) {}
    Theme theme;
};

// Applies the application theme to a window and the controls in it.
class FormStyler : public QObject {
  public:
    explicit FormStyler(QObject* parent) : QObject(parent) {}
    void Apply(QWidget& form, const AppStyler& app) const;
};

// The image panel's background: a vertical gradient, top to bottom.
class PanelStyler : public QObject {
  public:
    explicit PanelStyler(QObject* parent) : QObject(parent) {}
    QColor top{250, 251, 253};
    QColor bottom{235, 243, 253};
};

// The strip across the top of the window. Children stay where they are put
// unless anchored right, in which case they keep their distance from the
// strip's right edge.
class ToolStrip : public QWidget {
  public:
    ToolStrip(const Theme& theme, QWidget* parent);
    // `widget` is a child placed for the design width.
    void AnchorRight(QWidget* widget);

  protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

  private:
    struct Anchor {
        QWidget* widget;
        int offsetFromRight;  // design width minus the widget's left
    };
    const Theme& theme_;
    std::vector<Anchor> anchors_;
};

// A push button with a 32 × 32 picture left of its caption, a glow under the
// mouse, and its own pictures for normal, mouse-over and disabled.
class GlowButton : public QAbstractButton {
  public:
    GlowButton(const QString& text, const Theme& theme, QWidget* parent);
    void SetPictures(QPixmap normal, QPixmap hover, QPixmap disabled);
    QSize sizeHint() const override;

    // The window's key for this button, named in the tool tip after the
    // button's own tool tip text: "Open bitmap (Ctrl+O)". The tool tip text
    // itself stays as set.
    void SetShortcutHint(const QKeySequence& keys);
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
    QKeySequence shortcutHint_;
};

// The image panel with its gradient; its children are placed by the window.
class GradientPanel : public QWidget {
  public:
    GradientPanel(const PanelStyler& styler, QWidget* parent);

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    const PanelStyler& styler_;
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

// A single-line edit box with a rounded frame; any text may be typed.
class RoundedEdit : public QLineEdit {
  public:
    RoundedEdit(const QString& text, const Theme& theme, QWidget* parent);
};

}  // namespace pixoran
