#include "ui/theme.h"

#include <QAbstractScrollArea>
#include <QApplication>
#include <QLocale>
#include <QPalette>
#include <QScrollBar>
#include <QStyle>
#include <QStyleFactory>
#include <QWidget>

#include "ui/widgets/pixel_font.h"

namespace quillmar::ui::theme {

QFont font(int pixelSize, QFont::Weight weight) {
    return pixelFont(QApplication::font(), pixelSize, weight);
}

void apply(QApplication& application) {
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));

    QApplication::setFont(pixelFont(QApplication::font(), kBodyPixelSize));

    // The same look on every desktop: Fusion with its light palette, so that a desktop's own
    // style or dark mode (Windows 11, KDE) does not change the screens.
    if (QStyle* fusion = QStyleFactory::create(QStringLiteral("Fusion"))) {
        QApplication::setStyle(fusion);
    }
    QPalette palette = application.style()->standardPalette();
    palette.setColor(QPalette::Window, QColor::fromRgba(kScaffoldBackground));
    palette.setColor(QPalette::Base, QColor::fromRgba(kCanvas));
    palette.setColor(QPalette::WindowText, QColor::fromRgba(kBodyText));
    palette.setColor(QPalette::Text, QColor::fromRgba(kBodyText));
    palette.setColor(QPalette::ButtonText, QColor::fromRgba(kPrimary));
    palette.setColor(QPalette::Highlight, QColor::fromRgba(kPrimary));
    palette.setColor(QPalette::HighlightedText, QColor::fromRgba(kWhite));
    palette.setColor(QPalette::Disabled, QPalette::WindowText, QColor::fromRgba(kDisabledText));
    palette.setColor(QPalette::Disabled, QPalette::Text, QColor::fromRgba(kDisabledText));
    QApplication::setPalette(palette);
}

QString css(QRgb color) {
    if (qAlpha(color) == 255) {
        return QStringLiteral("#%1").arg(color & 0x00FFFFFFu, 6, 16, QLatin1Char('0')).toUpper();
    }
    return QStringLiteral("rgba(%1, %2, %3, %4)")
        .arg(qRed(color))
        .arg(qGreen(color))
        .arg(qBlue(color))
        .arg(qAlpha(color));
}

void slimScrollBars(QAbstractScrollArea& area) {
    // Set on the bars alone: a sheet on the area would restyle every widget inside it.
    const QString sheet = QStringLiteral(
        "QScrollBar:vertical { width: 6px; background: transparent; margin: 2px 0; }"
        "QScrollBar:horizontal { height: 6px; background: transparent; margin: 0 2px; }"
        "QScrollBar::handle { background: rgba(0, 0, 0, 90); border-radius: 3px; }"
        "QScrollBar::handle:vertical { min-height: 24px; }"
        "QScrollBar::handle:horizontal { min-width: 24px; }"
        "QScrollBar::add-line, QScrollBar::sub-line { width: 0; height: 0; }"
        "QScrollBar::add-page, QScrollBar::sub-page { background: transparent; }");
    area.verticalScrollBar()->setStyleSheet(sheet);
    area.horizontalScrollBar()->setStyleSheet(sheet);
}

void fillBackground(QWidget& widget, QRgb color) {
    QPalette palette = widget.palette();
    palette.setColor(QPalette::Window, QColor::fromRgba(color));
    widget.setPalette(palette);
    widget.setAutoFillBackground(true);
}

}  // namespace quillmar::ui::theme
