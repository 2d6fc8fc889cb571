#pragma once

#include <QProxyStyle>

// A plastic look with an XP-like theme: Fusion's shapes with a soft blue-grey palette,
// gently graded buttons and a blue selection. Used where the system look is not offered.
class PlasticXpStyle : public QProxyStyle
{
    Q_OBJECT

public:
    PlasticXpStyle();

    QPalette standardPalette() const override;
    void polish(QPalette &palette) override;
    void drawPrimitive(PrimitiveElement element, const QStyleOption *option, QPainter *painter,
        const QWidget *widget = nullptr) const override;
};
