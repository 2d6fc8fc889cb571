/*
 * Loads one image when built and paints it unscaled at the top-left corner; a failed read is
 * reported to the error stream and leaves an empty image, which paints nothing.
 */
#include "ImagePanel.h"

#include "ErrorStream.h"

#include <QImageReader>
#include <QPainter>

ImagePanel::ImagePanel(const QString &address, QWidget *parent)
    : QWidget(parent)
{
    QImageReader reader(address);
    m_image = reader.read();
    if (m_image.isNull())
        ErrorStream::print(QStringLiteral("ImagePanel"),
            QStringLiteral("cannot read the image %1: %2").arg(address, reader.errorString()));
}

void ImagePanel::paintEvent(QPaintEvent * /*event*/)
{
    if (m_image.isNull())
        return;
    QPainter painter(this);
    painter.drawImage(QPoint(0, 0), m_image);
}
