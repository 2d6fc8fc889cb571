#pragma once

#include <QImage>
#include <QWidget>

// A plain panel that paints one picture at its top-left corner at the picture's own
// size. The picture is read from a resource address when the panel is built; when it
// cannot be read, the failure goes to the error stream and the panel paints nothing.
class ImagePanel : public QWidget
{
    Q_OBJECT

public:
    explicit ImagePanel(const QString &address, QWidget *parent = nullptr);

    const QImage &image() const { return m_image; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QImage m_image;
};
