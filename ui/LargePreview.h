#pragma once

#include <QImage>
#include <QSize>
#include <QString>
#include <QWidget>

class QScreen;

// The room a picture has in the larger view on `screen`, in device pixels:
// the whole screen but for the band along its foot that holds the caption
// (a line of `font`, a third larger). A picture read to fit it is shown
// pixel for pixel.
QSize LargePictureBox(const QScreen *screen, const QFont &font);

// The preview at up to the screen's size, over everything, on a window of
// its own: the picture centred on black, the caption and how to close the
// view on the band below it. Escape, Space, Enter, F3 or a click close it.
// It holds its picture only while it is shown.
class TLargePreview : public QWidget
{
    Q_OBJECT

public:
    // `owner` is the window it belongs to: it opens on that window's screen,
    // and goes with it.
    explicit TLargePreview(QWidget *owner);

    // Opens the view, or shows another picture in it. `picture` is in device
    // pixels; a null one shows that the picture is on its way.
    void Open(const QImage &picture, const QString &caption);
    // What it shows: null while the picture is on its way or the view shut.
    QImage Picture() const { return m_picture; }
    // Where the picture lies in the view, in its own coordinates.
    QRect PictureArea() const;

protected:
    void paintEvent(QPaintEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    int BandHeight() const;

    QWidget *m_owner;
    QImage m_picture;
    QString m_caption;
};
