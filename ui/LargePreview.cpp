#include "LargePreview.h"

#include <QFontMetrics>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>

namespace {

// The caption's font: the window's, a third larger, for a screen seen from
// further away than a control.
QFont CaptionFont(const QFont &base)
{
    QFont font = base;
    if (base.pixelSize() > 0)
        font.setPixelSize(base.pixelSize() * 4 / 3);
    else
        font.setPointSizeF(base.pointSizeF() * 4 / 3);
    return font;
}

// The caption's band: a line of the font and a little room about it.
int BandHeightFor(const QFont &base)
{
    return QFontMetrics(CaptionFont(base)).height() + 12;
}

} // namespace

QSize LargePictureBox(const QScreen *screen, const QFont &font)
{
    if (!screen)
        return {};
    const QSize room = screen->geometry().size() - QSize(0, BandHeightFor(font));
    return (QSizeF(room) * screen->devicePixelRatio()).toSize().expandedTo(QSize(1, 1));
}

TLargePreview::TLargePreview(QWidget *owner)
    : QWidget(owner, Qt::Window | Qt::FramelessWindowHint), m_owner(owner)
{
    setObjectName(QStringLiteral("LargePreview"));
    setWindowTitle(tr("Preview"));
    setAccessibleName(tr("Preview at the screen's size"));
    setAccessibleDescription(tr("Escape or a click closes it"));
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void TLargePreview::Open(const QImage &picture, const QString &caption)
{
    m_picture = picture;
    m_caption = caption;
    // The owner's font: the room the picture was read for leaves a band of it.
    setFont(m_owner->font());
    setToolTip(caption);
    if (!isVisible()) {
        if (QScreen *screen = m_owner->screen()) {
            setScreen(screen);
            setGeometry(screen->geometry());
        }
        showFullScreen();
        raise();
        activateWindow();
        setFocus(Qt::OtherFocusReason);
    }
    update();
}

int TLargePreview::BandHeight() const
{
    return BandHeightFor(font());
}

QRect TLargePreview::PictureArea() const
{
    if (m_picture.isNull())
        return {};
    const QRect room(0, 0, width(), height() - BandHeight());
    // Pixel for pixel where the view has the room it was read for, smaller
    // where the window system gave it less.
    QSizeF size = QSizeF(m_picture.size()) / devicePixelRatioF();
    if (size.width() > room.width() || size.height() > room.height())
        size = size.scaled(room.size(), Qt::KeepAspectRatio);
    const QSize shown = size.toSize();
    return QRect(room.x() + (room.width() - shown.width()) / 2,
                 room.y() + (room.height() - shown.height()) / 2, shown.width(), shown.height());
}

void TLargePreview::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(rect(), Qt::black);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    const int band = BandHeight();
    const QRect caption(8, height() - band, width() - 16, band);
    painter.setPen(QColor(235, 235, 235));
    painter.setFont(CaptionFont(font()));
    const QFontMetrics metrics(painter.font());
    const QString closing = tr("Escape or a click closes this view");
    const int closingWidth = metrics.horizontalAdvance(closing);
    if (m_picture.isNull()) {
        painter.drawText(rect().adjusted(0, 0, 0, -band), Qt::AlignCenter,
                         tr("The preview is being made..."));
    } else {
        painter.drawImage(QRectF(PictureArea()), m_picture);
    }
    painter.drawText(caption.adjusted(0, 0, -(closingWidth + 24), 0), Qt::AlignLeft | Qt::AlignVCenter,
                     metrics.elidedText(m_caption, Qt::ElideMiddle, caption.width() - closingWidth - 24));
    painter.drawText(caption, Qt::AlignRight | Qt::AlignVCenter, closing);
}

void TLargePreview::keyPressEvent(QKeyEvent *event)
{
    switch (event->key()) {
    case Qt::Key_Escape:
    case Qt::Key_Space:
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_F3:
        close();
        return;
    default:
        QWidget::keyPressEvent(event);
    }
}

void TLargePreview::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton || event->button() == Qt::RightButton)
        close();
}

void TLargePreview::hideEvent(QHideEvent *event)
{
    // The picture is a screenful of pixels: it goes as the view does.
    m_picture = QImage();
    m_caption.clear();
    QWidget::hideEvent(event);
    if (m_owner->isVisible())
        m_owner->activateWindow();
}
