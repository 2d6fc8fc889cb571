/*
 * Wraps Qt's Fusion style in a proxy that swaps in a fixed light palette and repaints raised
 * command buttons as rounded rectangles with a vertical gradient and a dark outline. Every other
 * primitive, and every button that is sunken or not raised, is drawn by Fusion itself.
 */
#include "PlasticXpStyle.h"

#include <QLinearGradient>
#include <QPainter>
#include <QStyleFactory>
#include <QStyleOption>

PlasticXpStyle::PlasticXpStyle()
    : QProxyStyle(QStyleFactory::create(QStringLiteral("Fusion")))
{
    setObjectName(QStringLiteral("PlasticXP"));
}

QPalette PlasticXpStyle::standardPalette() const
{
    const QColor face(0xEC, 0xE9, 0xD8); // the classic XP "Luna" dialog face
    QPalette palette(face);
    palette.setColor(QPalette::Window, face);
    palette.setColor(QPalette::Button, face);
    palette.setColor(QPalette::Base, Qt::white);
    palette.setColor(QPalette::AlternateBase, QColor(0xF5, 0xF4, 0xEA));
    palette.setColor(QPalette::Highlight, QColor(0x31, 0x6A, 0xC5));
    palette.setColor(QPalette::HighlightedText, Qt::white);
    palette.setColor(QPalette::Mid, QColor(0xAC, 0xA8, 0x99));
    palette.setColor(QPalette::Dark, QColor(0x71, 0x6F, 0x64));
    palette.setColor(QPalette::Light, Qt::white);
    palette.setColor(QPalette::Link, QColor(0x00, 0x46, 0xD5));
    return palette;
}

void PlasticXpStyle::polish(QPalette &palette)
{
    // The palette passed in is discarded and overwritten whole, so any palette set before this
    // style was applied is replaced.
    palette = standardPalette();
}

void PlasticXpStyle::drawPrimitive(
    PrimitiveElement element, const QStyleOption *option, QPainter *painter, const QWidget *widget) const
{
    // Raised buttons get the plastic sheen: a light top half fading into the face.
    if (element == PE_PanelButtonCommand && option && (option->state & State_Raised)
        && !(option->state & State_Sunken)) {
        // Shrinking by half a pixel on each side puts the one-pixel antialiased outline on pixel
        // centres, so it lands crisply inside option->rect instead of straddling its edge.
        const QRectF r = QRectF(option->rect).adjusted(0.5, 0.5, -0.5, -0.5);
        QLinearGradient sheen(r.topLeft(), r.bottomLeft());
        const QColor face = option->palette.color(QPalette::Button);
        // The stops run from 12% lighter at the top, through the plain face at mid-height, to
        // about 8% darker at the bottom.
        sheen.setColorAt(0.0, face.lighter(112));
        sheen.setColorAt(0.5, face);
        sheen.setColorAt(1.0, face.darker(108));
        // The save/restore pair keeps the antialias hint, pen and brush from leaking into whatever
        // the caller paints next.
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        painter->setPen(QColor(0x00, 0x3C, 0x74));
        painter->setBrush(sheen);
        painter->drawRoundedRect(r, 3, 3);
        painter->restore();
        return;
    }
    QProxyStyle::drawPrimitive(element, option, painter, widget);
}
