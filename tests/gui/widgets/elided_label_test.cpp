// The label for text from the server: plain text, elided with "…" at its width with the whole
// text as an escaped tooltip, shown whole again when there is room.

#include "ui/widgets/elided_label.h"

#include <gtest/gtest.h>

#include <QHBoxLayout>
#include <QTextDocument>

#include "widget_test_support.h"

namespace quillmar::ui {
namespace {

QString tooltipText(const QWidget& widget) {
    QTextDocument tip;
    tip.setHtml(widget.toolTip());
    return tip.toPlainText();
}

class ElidedLabelTest : public ::testing::Test {
protected:
    void SetUp() override {
        auto* row = new QHBoxLayout(&window);
        row->setContentsMargins(0, 0, 0, 0);
        label = new ElidedLabel(&window);
        row->addWidget(label);
        ASSERT_TRUE(testing::showActive(window, {400, 40}));
    }

    QWidget window;
    ElidedLabel* label = nullptr;
};

TEST_F(ElidedLabelTest, aNameThatFitsIsShownWholeWithoutATooltip) {
    label->setFullText(QStringLiteral("<b>Ayşe</b> & <i>Yılmaz</i>"));
    EXPECT_EQ(label->textFormat(), Qt::PlainText);
    EXPECT_EQ(label->text(), QStringLiteral("<b>Ayşe</b> & <i>Yılmaz</i>"));
    EXPECT_FALSE(label->isElided());
    EXPECT_TRUE(label->toolTip().isEmpty());
}

TEST_F(ElidedLabelTest, aLongNameIsElidedAtTheWidthAndWholeInTheTooltip) {
    const QString name = QStringLiteral("<img src=\"/dev/zero\"> ") + QString(60, u'W');
    label->setFullText(name);
    for (const int width : {120, 260}) {
        SCOPED_TRACE(width);
        window.resize(width, 40);
        QTRY_COMPARE(label->width(), width);
        ASSERT_TRUE(label->isElided());
        const QString shown = label->text();
        EXPECT_TRUE(shown.endsWith(u'…')) << shown.toStdString();
        EXPECT_TRUE(name.startsWith(shown.chopped(1))) << shown.toStdString();
        EXPECT_LE(label->fontMetrics().horizontalAdvance(shown), width);
        EXPECT_GT(label->fontMetrics().horizontalAdvance(shown + QString(3, u'W')), width)
            << "it uses the room there is";
        EXPECT_EQ(tooltipText(*label), name);
        EXPECT_EQ(label->accessibleName(), name);
    }
    // Room enough: whole again, and the tooltip goes.
    window.resize(label->sizeHint().width() + 10, 40);
    QTRY_VERIFY(!label->isElided());
    EXPECT_EQ(label->text(), name);
    EXPECT_TRUE(label->toolTip().isEmpty());
}

TEST_F(ElidedLabelTest, theTextIsCleanedAndCapped) {
    label->setFullText(QStringLiteral("Ayşe\nYılmaz\u0007") + QString(1000, u'x'));
    EXPECT_EQ(label->fullText().size(), ElidedLabel::kMaxChars);
    EXPECT_TRUE(label->fullText().startsWith(QStringLiteral("Ayşe Yılmazxxx")));
    EXPECT_TRUE(label->fullText().endsWith(u'…'));
    // However long the text, the label asks for one line, as high as a plain QLabel's.
    QLabel plain(QStringLiteral("Ayşe"));
    plain.setFont(label->font());
    EXPECT_EQ(label->sizeHint().height(), plain.sizeHint().height());
}

}  // namespace
}  // namespace quillmar::ui
