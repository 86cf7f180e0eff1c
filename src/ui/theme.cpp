#include "ui/theme.h"

#include <QApplication>
#include <QLocale>
#include <QPalette>
#include <QWidget>

namespace quillmar::ui::theme {

QFont font(int pixelSize, QFont::Weight weight) {
    QFont result = QApplication::font();
    result.setPixelSize(pixelSize);
    result.setWeight(weight);
    return result;
}

void apply(QApplication& application) {
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));

    QFont base = QApplication::font();
    base.setPixelSize(kBodyPixelSize);
    QApplication::setFont(base);

    QPalette palette = application.palette();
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

void fillBackground(QWidget& widget, QRgb color) {
    QPalette palette = widget.palette();
    palette.setColor(QPalette::Window, QColor::fromRgba(color));
    widget.setPalette(palette);
    widget.setAutoFillBackground(true);
}

}  // namespace quillmar::ui::theme
