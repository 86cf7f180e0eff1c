#pragma once
// A one-line label for text that comes from outside the client (a user's name from the server):
// plain text only, without control characters and at most kMaxChars long. A text wider than the
// label ends in "…" at the label's width, and then its tooltip holds the whole text, escaped so
// that the tooltip shows it literally too.

#include <QLabel>
#include <QString>

namespace quillmar::ui {

class ElidedLabel : public QLabel {
    Q_OBJECT

public:
    static constexpr qsizetype kMaxChars = 256;

    explicit ElidedLabel(QWidget* parent = nullptr);

    // Sets the text through displayText; QLabel::setText must not be called directly.
    void setFullText(const QString& text);
    // The text as given to setFullText, cleaned and capped; text() is what fits.
    const QString& fullText() const { return full_; }
    bool isElided() const { return text() != full_; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void elide();

    QString full_;
};

}  // namespace quillmar::ui
