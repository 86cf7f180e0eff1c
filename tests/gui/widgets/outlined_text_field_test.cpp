// The outlined field: the outline in use follows focus, the label floats on focus and on text
// and rests again only when both are gone, the outline is cut behind the floating label, and
// password mode masks with the character asked for.

#include "ui/widgets/outlined_text_field.h"

#include <gtest/gtest.h>

#include <QTest>
#include <QVBoxLayout>

#include "widget_test_support.h"

namespace quillmar::ui {
namespace {

using testing::AnimationsSwitch;

class OutlinedTextFieldTest : public ::testing::Test {
protected:
    void SetUp() override {
        auto* layout = new QVBoxLayout(&window);
        // The window gives its first field the focus: a plain one, so both fields start at rest.
        elsewhere = new QLineEdit(&window);
        layout->addWidget(elsewhere);
        first = new OutlinedTextField({.label = QStringLiteral("E-mail")}, &window);
        second = new OutlinedTextField({.label = QStringLiteral("Password")}, &window);
        layout->addWidget(first);
        layout->addWidget(second);
        layout->addStretch();
        ASSERT_TRUE(testing::showActive(window));
    }

    QWidget window;
    QLineEdit* elsewhere = nullptr;
    OutlinedTextField* first = nullptr;
    OutlinedTextField* second = nullptr;
};

TEST_F(OutlinedTextFieldTest, outlineFollowsFocus) {
    const QColor enabled = QColor::fromRgba(0x61000000);
    const QColor focused = QColor::fromRgba(0xFF1976D2);
    ASSERT_TRUE(elsewhere->hasFocus());
    for (const OutlinedTextField* field : {first, second}) {
        EXPECT_EQ(field->currentBorderColor(), enabled);
        EXPECT_EQ(field->currentBorderWidth(), 1.0);
    }
    first->setFocus();
    ASSERT_TRUE(QTest::qWaitFor([&] { return first->hasFocus(); }));
    EXPECT_EQ(first->currentBorderColor(), focused);
    EXPECT_EQ(first->currentBorderWidth(), 1.5);
    EXPECT_EQ(second->currentBorderColor(), enabled);
    EXPECT_EQ(second->currentBorderWidth(), 1.0);

    second->setFocus();
    ASSERT_TRUE(QTest::qWaitFor([&] { return second->hasFocus(); }));
    EXPECT_EQ(first->currentBorderColor(), enabled);
    EXPECT_EQ(first->currentBorderWidth(), 1.0);
    EXPECT_EQ(second->currentBorderColor(), focused);
    EXPECT_EQ(second->currentBorderWidth(), 1.5);
}

TEST_F(OutlinedTextFieldTest, labelFloatsOnFocusAndRestsWhenEmptyAndUnfocused) {
    AnimationsSwitch animations(true);
    ASSERT_EQ(first->labelProgress(), 0);
    first->setFocus();
    // It moves: the first frames lie between the two places.
    ASSERT_TRUE(QTest::qWaitFor([&] { return first->labelProgress() > 0; }));
    ASSERT_TRUE(QTest::qWaitFor([&] { return first->labelProgress() == 1; }, 2000));

    second->setFocus();
    ASSERT_TRUE(QTest::qWaitFor([&] { return first->labelProgress() == 0; }, 2000));
    EXPECT_EQ(second->labelProgress(), 1);
}

TEST_F(OutlinedTextFieldTest, labelStaysUpWhileTheFieldHoldsText) {
    AnimationsSwitch animations(false);
    first->setText(QStringLiteral("ana@example.com"));
    EXPECT_EQ(first->labelProgress(), 1) << "text set without focus floats the label";
    first->clear();
    EXPECT_EQ(first->labelProgress(), 0);

    first->setFocus();
    ASSERT_TRUE(QTest::qWaitFor([&] { return first->hasFocus(); }));
    EXPECT_EQ(first->labelProgress(), 1) << "empty but focused";
    QTest::keyClicks(first, QStringLiteral("ana"));
    second->setFocus();
    ASSERT_TRUE(QTest::qWaitFor([&] { return second->hasFocus(); }));
    EXPECT_EQ(first->labelProgress(), 1) << "typed text keeps it up after focus leaves";

    first->clear();
    EXPECT_EQ(first->labelProgress(), 0);
}

// The top border line, at the label's left edge, is drawn while the label rests inside the
// field and left out once the label sits on it.
TEST_F(OutlinedTextFieldTest, floatingLabelInterruptsTheTopBorder) {
    AnimationsSwitch animations(false);
    QImage resting = testing::paintedImage(*first);
    // Find the top border row: the first row with ink in the middle column.
    const int middle = first->width() / 2;
    int borderRow = -1;
    for (int y = 0; y < resting.height() && borderRow < 0; ++y) {
        if (qAlpha(resting.pixel(middle, y)) > 0) {
            borderRow = y;
        }
    }
    ASSERT_GT(borderRow, 0) << "the label floats above the outline, so the outline starts lower";
    const int gapColumn = 10;  // between the gap's start and the label's first glyph
    EXPECT_GT(qAlpha(resting.pixel(gapColumn, borderRow)), 0);

    first->setText(QStringLiteral("x"));
    const QImage floating = testing::paintedImage(*first);
    EXPECT_EQ(qAlpha(floating.pixel(gapColumn, borderRow)), 0);
    EXPECT_GT(qAlpha(floating.pixel(middle + 40, borderRow)), 0) << "the line goes on after it";
}

TEST_F(OutlinedTextFieldTest, heightLeavesRoomForTheFloatingLabel) {
    EXPECT_GE(first->height(), 56);
    EXPECT_GE(first->sizeHint().height(), 56);
    EXPECT_GT(first->textMargins().top(), 0);
    EXPECT_EQ(first->textMargins().left(), first->textMargins().right());
}

TEST_F(OutlinedTextFieldTest, passwordModeMasksWithTheChosenCharacter) {
    AnimationsSwitch animations(false);
    second->setEchoMode(QLineEdit::Password);
    second->setPasswordCharacter(u'•');
    second->setFocus();
    QTest::keyClicks(second, QStringLiteral("s3cret"));
    EXPECT_EQ(second->text(), QStringLiteral("s3cret"));
    EXPECT_EQ(second->displayText(), QString(6, u'•'));

    second->setPasswordCharacter(u'*');
    EXPECT_EQ(second->displayText(), QStringLiteral("******"));
    EXPECT_EQ(second->labelProgress(), 1);
}

}  // namespace
}  // namespace quillmar::ui
