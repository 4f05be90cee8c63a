/*
 * Draws the window's own widgets and adjusts how two stock Qt ones behave. The strip, the button
 * and the panel paint themselves from a Theme held by reference, so that Theme must outlive them.
 * In the button, mouse events and DropHover only change a flag and ask for a repaint; paintEvent
 * then turns the flag, the pressed state and the enabled state into a look. The slider and the
 * edit box leave the painting to Qt and work through a style, a step count and a style sheet.
 */
#include "tool_controls.h"

#include <QAction>
#include <QEnterEvent>
#include <QHelpEvent>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QProxyStyle>
#include <QStyleOptionFocusRect>
#include <QToolTip>
#include <QWheelEvent>

namespace pixoran {

// Built on the first call, so it is ready for whichever caller comes first.
const Theme& AppTheme() {
    static const Theme theme;
    return theme;
}

void ApplyTheme(QWidget& window, const Theme& t) {
    // Starts from the palette the window already has, so roles not named here keep their colours.
    QPalette palette = window.palette();
    palette.setColor(QPalette::Window, t.face);
    palette.setColor(QPalette::Button, t.face);
    palette.setColor(QPalette::WindowText, t.text);
    palette.setColor(QPalette::ButtonText, t.text);
    palette.setColor(QPalette::Text, t.text);
    palette.setColor(QPalette::Base, Qt::white);
    palette.setColor(QPalette::Highlight, t.accent);
    palette.setColor(QPalette::HighlightedText, Qt::white);
    palette.setColor(QPalette::ToolTipBase, QColor(255, 255, 240));
    palette.setColor(QPalette::ToolTipText, t.text);
    // These must follow the calls above: setColor without a group sets the disabled group too, and
    // in the other order it would overwrite this grey.
    palette.setColor(QPalette::Disabled, QPalette::WindowText, QColor(150, 156, 164));
    palette.setColor(QPalette::Disabled, QPalette::ButtonText, QColor(150, 156, 164));
    palette.setColor(QPalette::Disabled, QPalette::Text, QColor(150, 156, 164));
    window.setPalette(palette);
}

// ---------------------------------------------------------------------------

ToolStrip::ToolStrip(const Theme& theme, QWidget* parent) : QWidget(parent), theme_(theme) {}

void ToolStrip::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    // Made anew at each paint because its end point is the current height.
    QLinearGradient gradient(0, 0, 0, height());
    gradient.setColorAt(0, theme_.toolTop);
    gradient.setColorAt(1, theme_.toolBottom);
    painter.fillRect(rect(), gradient);
    // A line at the lower edge only; the strip has no top border.
    painter.fillRect(QRect(0, height() - 1, width(), 1), theme_.toolLine);
}

// ---------------------------------------------------------------------------

GlowButton::GlowButton(const Theme& theme, QWidget* parent) : QToolButton(parent), theme_(theme) {
    // Hover tracking by Qt does not replace hovered_: DropHover has to clear the glow while the
    // mouse may still be over the button.
    setAttribute(Qt::WA_Hover);
    // Reached by Tab but not by a click, so clicking the button leaves the keyboard focus where it
    // was.
    setFocusPolicy(Qt::TabFocus);
}

void GlowButton::SetPictures(QPixmap normal, QPixmap hover, QPixmap disabled) {
    normal_ = std::move(normal);
    hover_ = std::move(hover);
    disabled_ = std::move(disabled);
    update();
}

QSize GlowButton::sizeHint() const { return {121, 53}; }

QString GlowButton::ToolTipText() const {
    const QKeySequence keys =
        defaultAction() != nullptr ? defaultAction()->shortcut() : QKeySequence();
    // Without a key there is nothing to append, and a key alone in brackets would be no tip.
    if (keys.isEmpty() || toolTip().isEmpty()) return toolTip();
    return toolTip() + QStringLiteral(" (") + keys.toString(QKeySequence::NativeText) +
           QLatin1Char(')');
}

void GlowButton::DropHover() {
    if (!hovered_) return;
    hovered_ = false;
    update();
}

// Takes over the tool tip event because the stock handling would show toolTip() without the key.
// Returning true ends the event here.
bool GlowButton::event(QEvent* event) {
    if (event->type() == QEvent::ToolTip) {
        const auto* help = static_cast<QHelpEvent*>(event);
        QToolTip::showText(help->globalPos(), ToolTipText(), this);
        return true;
    }
    return QToolButton::event(event);
}

void GlowButton::enterEvent(QEnterEvent* event) {
    hovered_ = true;
    update();
    QToolButton::enterEvent(event);
}

void GlowButton::leaveEvent(QEvent* event) {
    hovered_ = false;
    update();
    QToolButton::leaveEvent(event);
}

void GlowButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const bool enabled = isEnabled();
    // A disabled button stays unlit even while hovered_ is set. isDown() also lights a button
    // pressed from the keyboard, with no mouse over it.
    const bool lit = enabled && (hovered_ || isDown());
    // A pen one pixel wide is centred on its path. Moved in by half a pixel, the line covers whole
    // pixels inside the widget instead of being smeared over two by antialiasing.
    const QRectF frame = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);

    if (lit) {
        QColor top = theme_.accent, bottom = theme_.accent, edge = theme_.accent;
        // Pressed and hovered differ only in opacity (of 255): the fill runs from 22 to 48 under
        // the mouse and from 70 to 95 when pressed.
        top.setAlpha(isDown() ? 70 : 22);
        bottom.setAlpha(isDown() ? 95 : 48);
        edge.setAlpha(isDown() ? 190 : 130);
        QLinearGradient glow(frame.topLeft(), frame.bottomLeft());
        glow.setColorAt(0, top);
        glow.setColorAt(1, bottom);
        painter.setPen(QPen(edge, 1));
        painter.setBrush(glow);
        painter.drawRoundedRect(frame, 5, 5);
    }
    // Drawn after the glow and two pixels further in, so both frames stay visible together.
    if (hasFocus()) {
        QColor focus = theme_.accent;
        focus.setAlpha(160);
        painter.setPen(QPen(focus, 1, Qt::DotLine));
        painter.setBrush(Qt::NoBrush);
        painter.drawRoundedRect(frame.adjusted(2, 2, -2, -2), 4, 4);
    }

    const QPixmap& picture = !enabled ? disabled_ : (lit ? hover_ : normal_);
    const int pictureSide = 32;
    const int left = 12;
    // Centred in the height, and one pixel lower while pressed: at a height of 53 the picture
    // starts at (53 - 32) / 2 = 10, or at 11. The caption below moves by the same pixel.
    const QPoint pictureAt(left, (height() - pictureSide) / 2 + (isDown() ? 1 : 0));
    if (!picture.isNull())
        painter.drawPixmap(QRect(pictureAt, QSize(pictureSide, pictureSide)), picture);

    QFont font = this->font();
    // pixelSize() is -1 for a font set in points, so such a font gets the fixed 12 pixels.
    font.setPixelSize(font.pixelSize() > 0 ? font.pixelSize() + 1 : 12);
    painter.setFont(font);
    // Asks for the active group by name, so the caption keeps its colour when the window loses the
    // focus.
    painter.setPen(
        palette().color(enabled ? QPalette::Active : QPalette::Disabled, QPalette::ButtonText));
    // The caption starts at 12 + 32 + 10 = 54, also when there is no picture, and ends 4 pixels
    // before the right edge.
    const QRect textRect(left + pictureSide + 10, isDown() ? 1 : 0,
                         width() - (left + pictureSide + 10) - 4, height());
    painter.drawText(textRect, Qt::AlignVCenter | Qt::AlignLeft, text());
}

// ---------------------------------------------------------------------------

GradientPanel::GradientPanel(const Theme& theme, QWidget* parent)
    : QWidget(parent), theme_(theme) {}

void GradientPanel::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    QLinearGradient gradient(0, 0, 0, height());
    gradient.setColorAt(0, theme_.panelTop);
    gradient.setColorAt(1, theme_.panelBottom);
    painter.fillRect(rect(), gradient);
}

// ---------------------------------------------------------------------------

namespace {

// Left clicks on the track step by a page; no button jumps to the click.
class TrackBarStyle : public QProxyStyle {
  public:
    int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                  QStyleHintReturn* returnData) const override {
        // Styles that answer with a button here make the thumb jump to the click; the remaining
        // hints still come from the base style.
        if (hint == SH_Slider_AbsoluteSetButtons) return Qt::NoButton;
        if (hint == SH_Slider_PageSetButtons) return Qt::LeftButton;
        return QProxyStyle::styleHint(hint, option, widget, returnData);
    }
};

}  // namespace

TrackBar::TrackBar(QWidget* parent) : QSlider(Qt::Horizontal, parent) {
    auto* style = new TrackBarStyle;
    // setStyle does not take ownership, so the slider is made the parent and deletes the style
    // with itself.
    style->setParent(this);
    setStyle(style);
    setTickPosition(QSlider::TicksBelow);
    setTickInterval(0);  // let the style choose: a tick per page here
}

// Collects wheel movement until it makes a whole notch of 120, so fine-grained wheels and
// touchpads step too. Three events of 50 add up to 150: one step, with 30 kept for the next event.
void TrackBar::wheelEvent(QWheelEvent* event) {
    QPoint delta = event->angleDelta();
    // Sideways movement counts only when there is no vertical movement.
    const int angle = delta.y() != 0 ? delta.y() : delta.x();
    wheelRemainder_ += angle;
    // Division rounds towards zero, so both directions behave alike: -150 gives one step down and
    // keeps -30.
    const int steps = wheelRemainder_ / 120;
    wheelRemainder_ -= steps * 120;
    // setValue holds the result within the slider's range, so no check is needed here.
    if (steps != 0) setValue(value() + steps * singleStep());
    // Accepted even when no step was due, so a parent does not scroll on the part notches.
    event->accept();
}

// ---------------------------------------------------------------------------

RoundedEdit::RoundedEdit(const QString& text, const Theme& theme, QWidget* parent)
    : QLineEdit(text, parent) {
    // Kept as a member because SetProblem builds on it and returns to it.
    style_ = QStringLiteral(
                 "QLineEdit { background: white; border: 1px solid %1;"
                 " border-radius: 5px; padding: 0 6px; }"
                 "QLineEdit:focus { border: 1px solid %2; }")
                 .arg(theme.frame.name(), theme.accent.name());
    setStyleSheet(style_);
}

void RoundedEdit::SetProblem(const QString& problem) {
    if (problem == problem_) return;
    problem_ = problem;
    setToolTip(problem);
    // The added rule wins because it comes later. It names the :focus form as well, since the base
    // rule for :focus is more specific than a plain QLineEdit rule and would otherwise hide the
    // red frame during typing.
    setStyleSheet(problem.isEmpty() ? style_
                                    : style_ + QStringLiteral("QLineEdit, QLineEdit:focus { "
                                                              "border: 2px solid #d03030; }"));
}

}  // namespace pixoran
