/*
 * Gives the whole application one look: apply() sets the style and palette on the QApplication,
 * and widgets take their colours from there unless they set their own. The accent and panel
 * colours are not in that palette, so code that wants them calls the functions here.
 */
#include "ZAVUiStyle.h"

#include <QApplication>
#include <QLabel>
#include <QPalette>
#include <QStyleFactory>

namespace ZAVUiStyle {

QColor accent() { return QColor(0xff, 0xa6, 0x2b); }
QColor panelBackground() { return QColor(0x24, 0x26, 0x2b); }

void apply(QApplication& app) {
    // create() returns null when the style is not available; the current style then stays and the
    // palette is still set. The application takes ownership of the style.
    if (QStyle* fusion = QStyleFactory::create(QStringLiteral("Fusion"))) app.setStyle(fusion);
    QPalette p;
    const QColor window(0x2b, 0x2d, 0x33), base(0x1c, 0x1d, 0x21), text(0xe8, 0xea, 0xed);
    p.setColor(QPalette::Window, window);
    p.setColor(QPalette::WindowText, text);
    p.setColor(QPalette::Base, base);
    // A factor of 110 divides the brightness by 1.1, so the strongest channel goes from 51 to
    // about 46.
    p.setColor(QPalette::AlternateBase, window.darker(110));
    p.setColor(QPalette::ToolTipBase, QColor(0x3a, 0x3d, 0x44));
    p.setColor(QPalette::ToolTipText, text);
    p.setColor(QPalette::PlaceholderText, QColor(0x9a, 0x9e, 0xa6));
    p.setColor(QPalette::Text, text);
    p.setColor(QPalette::Button, QColor(0x38, 0x3b, 0x42));
    p.setColor(QPalette::ButtonText, text);
    p.setColor(QPalette::BrightText, Qt::white);
    p.setColor(QPalette::Highlight, QColor(0x2f, 0x7d, 0xd1));
    p.setColor(QPalette::HighlightedText, Qt::white);
    p.setColor(QPalette::Link, QColor(0x6c, 0xb4, 0xff));
    p.setColor(QPalette::Light, QColor(0x4a, 0x4d, 0x55));
    p.setColor(QPalette::Midlight, QColor(0x40, 0x43, 0x4a));
    p.setColor(QPalette::Mid, QColor(0x30, 0x32, 0x38));
    p.setColor(QPalette::Dark, QColor(0x1a, 0x1b, 0x1f));
    p.setColor(QPalette::Shadow, Qt::black);
    // setColor() without a group writes the active, inactive and disabled groups alike, so these
    // disabled colours must come after the general ones or they would be overwritten.
    for (QPalette::ColorRole role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText}) {
        p.setColor(QPalette::Disabled, role, QColor(0x70, 0x73, 0x7a));
    }
    p.setColor(QPalette::Disabled, QPalette::Button, QColor(0x30, 0x32, 0x38));
    app.setPalette(p);
}

QLabel* panelCaption(const QString& text, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    QFont f = label->font();
    f.setBold(true);
    label->setFont(f);
    label->setStyleSheet(QStringLiteral("color: #c8c8c8;"));
    return label;
}

}  // namespace ZAVUiStyle
